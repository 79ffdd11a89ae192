/*
 * Meter demo: prints the NV item count and total size, whether item 0x0001 exists, the ticks in a
 * day and the configured tariff count.
 */
#include <stdio.h>

#include "drv.h"
#include "nv.h"
#include "zu_product_config.h"

#define NV_METER_ADDRESS 0x0001u

void app_meter_entry(void)
{
    const nv_item_t *addr = nv_find(NV_METER_ADDRESS);
    printf("  meter: %u NV items (%u bytes), address item %s, %lu ticks a day, %u tariffs\n",
           g_nv_item_count, nv_total_size(), addr ? addr->name : "missing", drv_timer_ticks_per_day(),
           (unsigned)PRODUCT_CFG_TARIFF_COUNT);
}
