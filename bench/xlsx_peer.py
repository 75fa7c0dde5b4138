"""The .xlsx benchmark's Python side.

  xlsx_peer.py make FILE ROWS COLS   writes an exam's answer sheet with XlsxWriter (constant
                                     memory): an examination-number text, one-letter answers,
                                     and one score column in six as numbers
  xlsx_peer.py read FILE             reads every cell with openpyxl in read-only mode and prints:
                                     seconds, peak resident MB, cells
"""
import resource
import sys
import time


def make(path, rows, cols):
    import xlsxwriter

    book = xlsxwriter.Workbook(path, {"constant_memory": True})
    sheet = book.add_worksheet("学生答案")
    items = cols - 1
    scores = items // 6
    answers = items - scores
    letters = "ABCD"
    seed = 12345
    for r in range(rows):
        sheet.write_string(r, 0, str(100000 + r))
        for c in range(answers):
            seed = (seed * 1103515245 + 12345) & 0xFFFFFFFF
            sheet.write_string(r, 1 + c, letters[(seed >> 16) & 3])
        for c in range(scores):
            seed = (seed * 1103515245 + 12345) & 0xFFFFFFFF
            sheet.write_number(r, 1 + answers + c, ((seed >> 16) % 21) * 0.5)
    book.close()


def read(path):
    import openpyxl

    start = time.perf_counter()
    book = openpyxl.load_workbook(path, read_only=True, data_only=True)
    cells = 0
    for sheet in book.worksheets:
        for row in sheet.iter_rows(values_only=True):
            for v in row:
                if v is not None and v != "":
                    cells += 1
    book.close()
    elapsed = time.perf_counter() - start
    peak_mb = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0
    print(f"{elapsed:.3f} {peak_mb:.1f} {cells}")


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
    else:
        read(sys.argv[2])
