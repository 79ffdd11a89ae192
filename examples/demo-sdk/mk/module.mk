# Rules of a compile module. The module's Makefile sets MODULE, SRCS and, for a module whose code does
# not depend on the product type, BUILD_ONCE := YES; it may add GEN_SRCS (C files made in the object
# folder) with their own rules.
#
#   make                  compile the module for the type in OV_PRODUCT_NAME_LIST into its library
#   make check            print the success flag only when the make before it built that library
#   make clean            remove the module's objects and library for that type
#   make clean_target_lib remove the library only, after a failed incremental build

include $(dir $(lastword $(MAKEFILE_LIST)))common.mk

# A build-once module is compiled for the first product type only, so its library must serve them all.
LIB_FOLDER := $(if $(filter YES,$(BUILD_ONCE)),common,$(TYPE))
MODULE_CFLAGS := $(CFLAGS) $(if $(filter YES,$(BUILD_ONCE)),,$(TYPE_CFLAGS))
OBJ_DIR := $(OUT)/obj/$(LIB_FOLDER)/$(MODULE)
LIB := $(OUT)/lib/$(LIB_FOLDER)/lib$(MODULE).a
OBJS := $(addprefix $(OBJ_DIR)/,$(SRCS:.c=.o)) $(patsubst %.c,%.o,$(GEN_SRCS))
MARK := $(LIB_FOLDER)/$(MODULE)

.PHONY: all check clean clean_target_lib unmark

all: $(LIB)
	@$(call set_mark,$(MARK))

# The mark goes before anything is made (see common.mk).
$(OBJS) $(GEN_SRCS): | unmark
unmark:
	@$(call drop_mark,$(MARK))

$(LIB): $(OBJS)
	@mkdir -p $(@D)
	@rm -f $@
	$(AR) rcs $@ $^
	@echo "$(MODULE): $(notdir $@) built for $(TYPE)$(if $(filter YES,$(BUILD_ONCE)), (all types))"
# Intermediate files are kept only when the front end asks to save them.
	$(if $(SAVE_INTERMEDIATE),,@rm -rf $(OBJ_DIR))

$(OBJ_DIR)/%.o: %.c
	@mkdir -p $(@D)
	$(CC) $(MODULE_CFLAGS) -MMD -MP -c $< -o $@

$(OBJ_DIR)/%.o: $(OBJ_DIR)/%.c
	$(CC) $(MODULE_CFLAGS) -I. -MMD -MP -c $< -o $@

-include $(OBJS:.o=.d)

check:
	@if $(call take_mark,$(MARK)) && [ -f '$(LIB)' ]; then \
	    echo '$(CHECK_SUCCESS) $(MODULE) $(TYPE)'; \
	else \
	    echo '$(CHECK_FAILURE) $(MODULE) $(TYPE): lib$(MODULE).a was not built by the make before it'; exit 1; \
	fi

clean:
	@echo "clean: $(MODULE) $(TYPE)"
	@rm -rf '$(OBJ_DIR)' '$(LIB)' || $(call clean_failed,$(MODULE) $(TYPE))

clean_target_lib:
	rm -f '$(LIB)'
