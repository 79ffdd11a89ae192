/* Configuration of the product being built. The build front end overwrites this file with
 * target/config/product/<project>_product_config.h before every build; this copy is demo_meter's. */
#ifndef ZU_PRODUCT_CONFIG_H
#define ZU_PRODUCT_CONFIG_H

#define PRODUCT_CFG_PROJECT_NAME "demo_meter"
#define PRODUCT_CFG_TARIFF_COUNT 4

#if defined(PRODUCT_TYPE_CCO)
#define PRODUCT_CFG_UART_BAUDRATE 115200
#define PRODUCT_CFG_TICK_MS 1
#elif defined(PRODUCT_TYPE_STA)
#define PRODUCT_CFG_UART_BAUDRATE 9600
#define PRODUCT_CFG_TICK_MS 10
#else
#define PRODUCT_CFG_UART_BAUDRATE 2400
#define PRODUCT_CFG_TICK_MS 10
#endif

#endif
