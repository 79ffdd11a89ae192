/* Product configuration of demo_gateway. The build front end copies this file over
 * target/include/zu_product_config.h before it compiles the product. */
#ifndef ZU_PRODUCT_CONFIG_H
#define ZU_PRODUCT_CONFIG_H

#define PRODUCT_CFG_PROJECT_NAME "demo_gateway"
#define PRODUCT_CFG_TICK_MS 1

#if defined(PRODUCT_TYPE_CCO)
#define PRODUCT_CFG_UART_BAUDRATE 460800
#define PRODUCT_CFG_ROUTE_TABLE_SIZE 1024
#else
#define PRODUCT_CFG_UART_BAUDRATE 115200
#define PRODUCT_CFG_ROUTE_TABLE_SIZE 32
#endif

#endif
