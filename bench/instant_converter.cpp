// A converter that exits 0 at once: what is left of a run is the tool's own cost.
int main() {
    return 0;
}
