/*
 * Auth counts as configured when the digest string is non-empty; command names come from a fixed
 * four-entry table, and any index past its end gives null.
 */
#include "diag.h"

static const char *const s_commands[] = {"ver", "nv", "route", "reset"};

int diag_auth_configured(void)
{
    return g_diag_auth_digest[0] != '\0';
}

unsigned diag_command_count(void)
{
    return (unsigned)(sizeof s_commands / sizeof s_commands[0]);
}

const char *diag_command_name(unsigned index)
{
    return index < diag_command_count() ? s_commands[index] : 0;
}
