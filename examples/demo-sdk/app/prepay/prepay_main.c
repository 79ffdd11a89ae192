/*
 * Prepay demo: looks up NV item 0x0010 and prints its name and size, or "missing" and 0, plus the
 * UART rate.
 */
#include <stdio.h>

#include "drv.h"
#include "nv.h"

#define NV_PREPAY_BALANCE 0x0010u

void app_prepay_entry(void)
{
    const nv_item_t *balance = nv_find(NV_PREPAY_BALANCE);
    printf("  prepay: balance item %s (%u bytes), uart %lu baud\n", balance ? balance->name : "missing",
           balance ? (unsigned)balance->size : 0u, drv_uart_baudrate());
}
