// The table compute programs run one thread per node, over the nodes in flat order (x fastest), in groups of
// LUT_GROUP_THREADS threads and rows of 1,024 groups, so that no size of table leaves threads of a group idle
// along an axis and a large table stays within a dispatch's group limits. The engine dispatches
// LutGroupsFor(nodes) groups.
#define LUT_GROUP_THREADS 64
static const uint kLutRowThreads = 1024 * LUT_GROUP_THREADS;

// The node of a thread of the dispatch, or false for a thread past the table's last node.
bool LutNode(uint3 thread, uint3 size, out uint3 node) {
    uint flat = thread.y * kLutRowThreads + thread.x;
    node = uint3(flat % size.x, flat / size.x % size.y, flat / (size.x * size.y));
    return flat < size.x * size.y * size.z;
}
