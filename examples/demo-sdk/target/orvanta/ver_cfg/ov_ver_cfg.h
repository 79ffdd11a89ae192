/* Version of the demo SDK's firmware. The front end's "Version and Pwd" dialog rewrites the
 * PRODUCT_CFG_ lines below (each stays a single "#define NAME value" line) and stamps the build
 * date and time. */
#ifndef OV_VER_CFG_H
#define OV_VER_CFG_H

#define PRODUCT_CFG_CHIP_SOLUTION_NAME "DemoChip"
#define PRODUCT_CFG_VERSION_STR "V100R001C00"
#define PRODUCT_CFG_FULL_VERSION_STR "DemoChip V100R001C00"
#define PRODUCT_CFG_FILE_VERSION_STR "1.0.0.1"
#define PRODUCT_CFG_BOOTLOADER_VERSION_STR "1.0.0"

#define PRODUCT_CFG_VERSION_V 100
#define PRODUCT_CFG_VERSION_R 1
#define PRODUCT_CFG_VERSION_C 0
#define PRODUCT_CFG_VERSION_B 0
#define PRODUCT_CFG_VERSION_SPC 0

#define PRODUCT_CFG_FILE_VER_MAJOR 1
#define PRODUCT_CFG_FILE_VER_MINOR 0
#define PRODUCT_CFG_FILE_VER_REVISION 0
#define PRODUCT_CFG_FILE_VER_INNER 1

#define PRODUCT_CFG_BUILD_DATA "2026-12-01"
#define PRODUCT_CFG_BUILD_TIME "09:30:00"

#endif
