#include "app/orvanta_app.h"
#include "platform/process.h"

int main(int argc, char** argv) {
    // Before any thread or child exists: tools whose shell has ended stay our descendants, so the
    // leftover-process pass still finds them and nothing escapes to init.
    platform::BecomeChildSubreaper();
    return g_App.Run(argc, argv);
}
