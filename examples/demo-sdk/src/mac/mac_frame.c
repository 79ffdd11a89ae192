/*
 * Frames a payload as head, length, payload, checksum and tail; the checksum is the payload bytes
 * summed modulo 256.
 */
#include "mac.h"

unsigned char mac_frame_checksum(const unsigned char *data, unsigned len)
{
    unsigned char sum = 0;
    while (len--) {
        sum = (unsigned char)(sum + *data++);
    }
    return sum;
}

unsigned mac_frame_build(unsigned char *buf, unsigned size, const unsigned char *payload, unsigned len)
{
    unsigned i;
    /* Payloads over 255 bytes cannot fit the length byte, and the buffer needs len + 4 bytes, e.g.
       8 for a 4-byte payload. */
    if (len > 255u || size < len + 4u) {
        return 0;
    }
    buf[0] = MAC_FRAME_HEAD;
    buf[1] = (unsigned char)len;
    for (i = 0; i < len; ++i) {
        buf[2 + i] = payload[i];
    }
    buf[2 + len] = mac_frame_checksum(payload, len);
    buf[3 + len] = MAC_FRAME_TAIL;
    return len + 4u;
}
