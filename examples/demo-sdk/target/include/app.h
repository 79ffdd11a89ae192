/* Application table of a firmware image: the link step generates it from OV_APP_COMPILE_LIST. */
#ifndef APP_H
#define APP_H

typedef struct {
    const char *name;
    void (*entry)(void);
} app_desc_t;

/* Ends with an entry whose name is 0. */
extern const app_desc_t g_app_table[];

#endif
