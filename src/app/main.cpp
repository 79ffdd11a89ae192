#include "app/orvanta_app.h"

int main(int argc, char** argv) {
    return g_App.Run(argc, argv);
}
