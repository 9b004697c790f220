// qxstring: the command-line face of the library.
#include <cstdio>

int main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    std::puts("qxstring");
    return 0;
}
