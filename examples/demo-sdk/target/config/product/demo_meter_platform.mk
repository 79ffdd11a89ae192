# Platform libraries that every firmware image of demo_meter links; the applications come from
# OV_APP_COMPILE_LIST in ov.cfg.
PLATFORM_LIBS := nv drv
