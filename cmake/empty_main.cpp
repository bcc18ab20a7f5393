// The main of the link checks: each links one library whole, so every call it makes must be
// found in the libraries its link line names.
int main() {
    return 0;
}
