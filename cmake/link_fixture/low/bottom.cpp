// Calls up into high/, which low/ does not link.
int high_call();

int low_call() {
    return high_call();
}
