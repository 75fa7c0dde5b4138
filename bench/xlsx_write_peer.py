"""Writes the benchmark's result-shaped workbook with openpyxl in write-only mode: the same
cells as xlsx_write_bench (same generator), one sheet, a header row, then per student a
six-digit examination number as text and the scores as numbers.
Usage: xlsx_write_peer.py ROWS COLS FILE; prints seconds, peak resident MB, cells, sum."""
import resource
import sys
import time

from openpyxl import Workbook

rows, cols, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
start = time.perf_counter()
book = Workbook(write_only=True)
sheet = book.create_sheet("主观性试题和客观性试题得分情况")
items = cols - 5
sheet.append(["考号"] + ["题%d" % (i + 1) for i in range(items)] + ["客观题得分", "主观题得分", "总分", "名次"])
seed = 12345
cells = cols
total_sum = 0.0
for r in range(1, rows):
    row = ["%06d" % ((r * 7919) % 1000000)]
    objective = 0.0
    subjective = 0.0
    for i in range(items):
        seed = (seed * 1103515245 + 12345) & 0xFFFFFFFF
        v = ((seed >> 16) & 0x7FFF) % 21 * 0.5
        row.append(v)
        if i < items * 5 // 6:
            objective += v
        else:
            subjective += v
    row += [objective, subjective, objective + subjective, r]
    for v in row[1:]:
        total_sum += v
    cells += cols
    sheet.append(row)
book.save(path)
elapsed = time.perf_counter() - start
peak_mb = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0
print(f"{elapsed:.3f} {peak_mb:.1f} {cells} {total_sum:.1f}")
