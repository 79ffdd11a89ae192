/* Board drivers of the demo SDK. */
#ifndef DRV_H
#define DRV_H

int drv_uart_init(void);
unsigned long drv_uart_baudrate(void);
unsigned drv_uart_write(const char *text);
unsigned drv_timer_tick_ms(void);
unsigned long drv_timer_ticks_per_day(void);

#endif
