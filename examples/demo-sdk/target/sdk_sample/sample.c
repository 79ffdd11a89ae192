/* Smallest program on top of the SDK: brings up the serial port and reports its settings. */
#include <stdio.h>

#include "drv.h"
#include "ov_ver_cfg.h"

int main(void)
{
    if (drv_uart_init() != 0) {
        return 1;
    }
    printf("sample on %s: uart %lu baud, tick %u ms\n", PRODUCT_CFG_FULL_VERSION_STR, drv_uart_baudrate(),
           drv_timer_tick_ms());
    return 0;
}
