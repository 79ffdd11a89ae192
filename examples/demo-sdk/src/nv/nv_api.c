/*
 * Linear scans of the generated NV table: nv_find returns the first item with the id or null, and
 * nv_total_size sums every item's size.
 */
#include "nv.h"

const nv_item_t *nv_find(unsigned short id)
{
    unsigned i;
    for (i = 0; i < g_nv_item_count; ++i) {
        if (g_nv_items[i].id == id) {
            return &g_nv_items[i];
        }
    }
    return 0;
}

unsigned nv_total_size(void)
{
    unsigned i;
    unsigned total = 0;
    for (i = 0; i < g_nv_item_count; ++i) {
        total += g_nv_items[i].size;
    }
    return total;
}
