// Owner of the test executables' precompiled headers; never run.
int main() { return 0; }
