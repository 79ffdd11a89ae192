/* Non-volatile items of the demo SDK; the table is generated from src/nv/nv_items.txt. */
#ifndef NV_H
#define NV_H

typedef struct {
    unsigned short id;
    const char *name;
    unsigned short size;
} nv_item_t;

extern const nv_item_t g_nv_items[];
extern const unsigned g_nv_item_count;

const nv_item_t *nv_find(unsigned short id);
unsigned nv_total_size(void);

#endif
