// The app's program: everything happens behind the app's executable entry.
#include "companion/app/App.h"

int main(int argc, char** argv) {
    return InvokeMain(argc, argv);
}
