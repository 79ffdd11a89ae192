/*
 * Ticks per day are 86400000 ms over the configured tick, so 8640000 at 10 ms.
 */
#include "drv.h"
#include "zu_product_config.h"

unsigned drv_timer_tick_ms(void)
{
    return PRODUCT_CFG_TICK_MS;
}

unsigned long drv_timer_ticks_per_day(void)
{
    return 24UL * 60UL * 60UL * 1000UL / PRODUCT_CFG_TICK_MS;
}
