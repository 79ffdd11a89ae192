# Settings shared by every Makefile of the demo SDK.
#
# The build front end runs each make target in a module's directory with KERNOSTOPDIR naming the SDK
# root and PATH limited to the tool directories of its ini file; everything else a target needs comes
# from ov.cfg, which the front end rewrites before each command (OV_PRODUCT_NAME_LIST names the
# product type being built).

SHELL := /bin/sh
.DEFAULT_GOAL := all

# This file lives in <root>/mk, so the root is found the same way with or without KERNOSTOPDIR.
TOP := $(abspath $(dir $(lastword $(MAKEFILE_LIST)))..)
OV_CFG := $(TOP)/ov.cfg
VER_CFG_DIR := $(TOP)/target/orvanta/ver_cfg

CC ?= cc
AR ?= ar

comma := ,
hash := \#

# ov.cfg is read once per make run: one word per key of OV_CFG_KEYS (see ov_cfg.awk). It is GBK text
# with CRLF line ends, hence the C locale.
$(if $(wildcard $(OV_CFG)),,$(error $(OV_CFG) is missing))
OV_CFG_KEYS := OV_PROJECT_NAME_LIST OV_PRODUCT_NAME_LIST OV_SELECT_PRODUCT_TYPE_LIST OV_APP_COMPILE_LIST \
    OV_DEBUG_COMPILE_ENABLE OV_SAVE_COMPILE_LOG_ENABLE
OV_CFG_WORDS := $(shell LC_ALL=C awk -v keys='$(strip $(OV_CFG_KEYS))' -f '$(TOP)/mk/ov_cfg.awk' '$(OV_CFG)')
OV_CFG_PAIRS := $(join $(addsuffix =,$(OV_CFG_KEYS)),$(OV_CFG_WORDS))
ov_cfg = $(subst ?, ,$(filter-out @,$(patsubst $(1)=%,%,$(filter $(1)=%,$(OV_CFG_PAIRS)))))

# Values from ov.cfg end up in paths and shell commands: accept plain names only.
ident_chars := a b c d e f g h i j k l m n o p q r s t u v w x y z \
    A B C D E F G H I J K L M N O P Q R S T U V W X Y Z 0 1 2 3 4 5 6 7 8 9 _
strip_chars = $(if $(2),$(call strip_chars,$(subst $(firstword $(2)),,$(1)),$(wordlist 2,$(words $(2)),$(2))),$(1))
made_of = $(and $(filter 1,$(words $(1))),$(if $(call strip_chars,$(1),$(2)),,yes))
need_name = $(if $(call made_of,$(2),$(ident_chars) -),$(2),$(error ov.cfg: $(1) must hold one plain name, not "$(2)"))
need_names = $(foreach n,$(2),$(call need_name,$(1),$(n)))
# Application names also become C identifiers.
need_idents = $(foreach n,$(2),$(if $(call made_of,$(n),$(ident_chars)),$(n),$(error ov.cfg: $(1) holds "$(n)", not a C identifier)))

PROJECT := $(call need_name,OV_PROJECT_NAME_LIST,$(call ov_cfg,OV_PROJECT_NAME_LIST))
TYPE := $(call need_name,OV_PRODUCT_NAME_LIST,$(call ov_cfg,OV_PRODUCT_NAME_LIST))
SELECTED_TYPES := $(call need_names,OV_SELECT_PRODUCT_TYPE_LIST,\
    $(subst $(comma), ,$(call ov_cfg,OV_SELECT_PRODUCT_TYPE_LIST)))
APPS := $(call need_idents,OV_APP_COMPILE_LIST,$(subst $(comma), ,$(call ov_cfg,OV_APP_COMPILE_LIST)))
DEBUG := $(filter YES,$(call ov_cfg,OV_DEBUG_COMPILE_ENABLE))
SAVE_INTERMEDIATE := $(filter YES,$(call ov_cfg,OV_SAVE_COMPILE_LOG_ENABLE))

# The same folder the front end shows as the product's output directory.
VARIANT := $(if $(DEBUG),Debug,Release)
OUT := $(TOP)/Target/delivery/$(PROJECT)_$(VARIANT)
IMAGE_DIR := $(OUT)/image

CFLAGS := -std=c99 -Wall -Wextra $(if $(DEBUG),-O0 -g,-O2) \
    -I$(TOP)/target/include -I$(VER_CFG_DIR)
TYPE_CFLAGS := -DPRODUCT_TYPE_$(TYPE) -DPRODUCT_TYPE_NAME='"$(TYPE)"'

# Only the upgrade package needs it. Taken from the preprocessor, so a define in a comment or an
# "#if 0" block is not the version.
VERSION = $(shell $(CC) -E -dM '$(VER_CFG_DIR)/ov_ver_cfg.h' 2>/dev/null | LC_ALL=C sed -n \
    's/^$(hash)define PRODUCT_CFG_VERSION_STR "\([^"]*\)".*/\1/p')

# The front end judges a step by these texts in the last lines of a check target's output.
CHECK_SUCCESS := OV BUILD [SUCCESS]
CHECK_FAILURE := OV BUILD [FAILURE]

# A check judges the step of this run, never what an earlier build left. A step drops its done mark
# before it builds anything and sets it as its last command, which make reaches only when every
# command before it succeeded. The check passes only when it can take the mark away itself: a mark
# counts once, and a mark this user cannot remove was not set by this user's step.
DONE_DIR := $(OUT)/done
drop_mark = rm -f '$(DONE_DIR)/$(1)'
set_mark = mkdir -p '$(dir $(DONE_DIR)/$(1))' && touch '$(DONE_DIR)/$(1)'
take_mark = test -f '$(DONE_DIR)/$(1)' && rm -f '$(DONE_DIR)/$(1)'

# The front end stops the build as soon as a command prints this text (DEFAULT_MAKE_NV_FAIL_FLAG in
# orvanta.ini). A clean has no check, so a clean that fails prints it: the build must not go on from
# what an earlier build left. Keep it out of echoed recipe lines (use @), or every clean would fail.
FAIL_TEXT := NV Build Error
clean_failed = { echo '$(FAIL_TEXT): $(1) could not be cleaned'; exit 1; }
