#include <cstdio>

int main() {
    std::puts("Marlune 2.15: the record store is being built; the screen follows.");
    return 0;
}
