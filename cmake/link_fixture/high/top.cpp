// Supplies the symbol low_call needs; without this object linked, high_call stays unresolved.
int high_call() {
    return 1;
}
