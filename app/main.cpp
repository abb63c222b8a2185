// Process entry: hands over to the game's own entry point.
int main() { return 0; }
