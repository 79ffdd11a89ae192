/* Medium access layer of the demo SDK. */
#ifndef MAC_H
#define MAC_H

#define MAC_FRAME_HEAD 0x68u
#define MAC_FRAME_TAIL 0x16u

/* Builds head, length, payload, checksum and tail into buf; returns the frame length or 0 when
 * buf is too small. */
unsigned mac_frame_build(unsigned char *buf, unsigned size, const unsigned char *payload, unsigned len);
unsigned char mac_frame_checksum(const unsigned char *data, unsigned len);
unsigned mac_route_capacity(void);
int mac_route_add(unsigned short addr, unsigned char hops);
unsigned mac_route_count(void);

#endif
