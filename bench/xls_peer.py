"""Reads a workbook with xlrd the way Vorn's benchmark reads it (every cell of every sheet)
and prints: seconds, peak resident MB, cells."""
import resource
import sys
import time

import xlrd

start = time.perf_counter()
book = xlrd.open_workbook(sys.argv[1], on_demand=False)
cells = 0
for sheet in book.sheets():
    for r in range(sheet.nrows):
        for v in sheet.row_values(r):
            if v != "":
                cells += 1
elapsed = time.perf_counter() - start
peak_mb = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0
print(f"{elapsed:.3f} {peak_mb:.1f} {cells}")
