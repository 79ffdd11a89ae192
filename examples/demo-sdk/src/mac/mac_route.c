/*
 * Fixed route table sized by PRODUCT_CFG_ROUTE_TABLE_SIZE and filled from the front: an address
 * already present only gets its hops replaced, a new one is appended, and once the table is full a
 * new address is refused with -1.
 */
#include "mac.h"
#include "zu_product_config.h"

typedef struct {
    unsigned short addr;
    unsigned char hops;
} route_t;

static route_t s_routes[PRODUCT_CFG_ROUTE_TABLE_SIZE];
static unsigned s_count;

unsigned mac_route_capacity(void)
{
    return PRODUCT_CFG_ROUTE_TABLE_SIZE;
}

int mac_route_add(unsigned short addr, unsigned char hops)
{
    unsigned i;
    for (i = 0; i < s_count; ++i) {
        if (s_routes[i].addr == addr) {
            s_routes[i].hops = hops;
            return 0;
        }
    }
    if (s_count == PRODUCT_CFG_ROUTE_TABLE_SIZE) {
        return -1;
    }
    s_routes[s_count].addr = addr;
    s_routes[s_count].hops = hops;
    ++s_count;
    return 0;
}

unsigned mac_route_count(void)
{
    return s_count;
}
