/*
 * The baud rate reads 0 until drv_uart_init copies the product's rate; writes go to stdout and
 * return the string length.
 */
#include <stdio.h>
#include <string.h>

#include "drv.h"
#include "zu_product_config.h"

static unsigned long s_baudrate;

int drv_uart_init(void)
{
    s_baudrate = PRODUCT_CFG_UART_BAUDRATE;
    return 0;
}

unsigned long drv_uart_baudrate(void)
{
    return s_baudrate;
}

unsigned drv_uart_write(const char *text)
{
    size_t len = strlen(text);
    fwrite(text, 1, len, stdout);
    return (unsigned)len;
}
