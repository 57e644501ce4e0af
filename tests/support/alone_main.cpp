#include "support/alone.h"

int main(int argc, char** argv) {
    return RunEachTestAlone(argc, argv);
}
