var ExlApp = new ActiveXObject("Excel.Application");
ExlApp.Visible = false;
ExlApp.DisplayAlerts = false;
var WorkBook = ExlApp.workbooks.open("@DIR@/exam-统计结果.xls");
WorkBook.Worksheets("主观性试题和客观性试题得分情况").Columns("A:Z").AutoFit;
WorkBook.Worksheets("客观题分析").Columns("A:Z").AutoFit;
WorkBook.Worksheets("主观题分析").Columns("A:Z").AutoFit;
WorkBook.Save();
ExlApp.Quit();
