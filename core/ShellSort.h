#pragma once
// The list sorts of the program: Shell sort with gaps of powers of two, starting at half the
// smallest power of two not below n. Within a chain an element moves in front of an earlier
// one only when it is strictly smaller, so the order of equal elements is the sort's own.

template <class T, class Less> void ShellSort(T* a, int n, Less less) {
    if (n < 2)
        return;
    int gap = 1;
    while (gap < n)
        gap <<= 1;
    for (gap >>= 1; gap >= 1; gap >>= 1) {
        for (int i = gap; i < n; ++i) {
            T item = a[i];
            int j = i;
            while (j >= gap && less(item, a[j - gap])) {
                a[j] = a[j - gap];
                j -= gap;
            }
            a[j] = item;
        }
    }
}
