/* Diagnostics of the demo SDK. */
#ifndef DIAG_H
#define DIAG_H

/* SHA-256 of the diagnostic password in hex, empty when no password is configured. */
extern const char g_diag_auth_digest[];

int diag_auth_configured(void);
unsigned diag_command_count(void);
const char *diag_command_name(unsigned index);

#endif
