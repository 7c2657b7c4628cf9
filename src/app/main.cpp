// Pelvaro: the window over the native core.
#include "shell/app.h"

const pelvaro::shell::AssetTable& PELVARO_ASSETS();

int main(int argc, char** argv) { pelvaro::shell::run(argc, argv, PELVARO_ASSETS()); }
