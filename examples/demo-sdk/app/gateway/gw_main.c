/*
 * Gateway demo: frames the four-byte "ping" payload, adds routes for addresses 1 to 3, then prints
 * frame, route and diagnostics figures.
 */
#include <stdio.h>

#include "diag.h"
#include "drv.h"
#include "mac.h"

void app_gateway_entry(void)
{
    static const unsigned char hello[] = {'p', 'i', 'n', 'g'};
    unsigned char frame[16];
    unsigned short addr;
    unsigned len = mac_frame_build(frame, sizeof frame, hello, sizeof hello);

    for (addr = 1; addr <= 3; ++addr) {
        mac_route_add(addr, (unsigned char)addr);
    }
    /* frame[len - 2] is the checksum, just before the tail; with the 4-byte payload len is 8 and
       it sits at index 6. */
    printf("  gateway: frame of %u bytes (checksum 0x%02x), %u of %u routes, %u diag commands, diag auth %s\n",
           len, frame[len - 2], mac_route_count(), mac_route_capacity(), diag_command_count(),
           diag_auth_configured() ? "on" : "off");
}
