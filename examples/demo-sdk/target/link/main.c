/*
 * Firmware entry: the UART is set up first so the printed rate is the configured one, then
 * product, version and build stamp print and each app in g_app_table runs in order until a null
 * name.
 */
#include <stdio.h>

#include "app.h"
#include "drv.h"
#include "ov_ver_cfg.h"
#include "zu_product_config.h"

int main(void)
{
    const app_desc_t *app;

    drv_uart_init();
    printf("%s %s %s (built %s %s)\n", PRODUCT_CFG_PROJECT_NAME, PRODUCT_TYPE_NAME,
           PRODUCT_CFG_FULL_VERSION_STR, PRODUCT_CFG_BUILD_DATA, PRODUCT_CFG_BUILD_TIME);
    printf("  uart %lu baud, tick %u ms\n", drv_uart_baudrate(), drv_timer_tick_ms());
    for (app = g_app_table; app->name; ++app) {
        printf("  app %s\n", app->name);
        app->entry();
    }
    return 0;
}
