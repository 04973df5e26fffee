"""A sweep: every row of a CSV file of cases solved for its flow, with the
answer, its status and the reason for a row without one (the cases are in
examples/cases.csv).

    python examples/sweep.py
    ductrix sweep flow examples/cases.csv -o answers.csv    # the same, to a file
"""

import os

from ductrix.sweep import solve_table

cases = os.path.join(os.path.dirname(os.path.abspath(__file__)), "cases.csv")
answers = solve_table("flow", cases, threads=2)
print(answers[["id", "pu", "pd", "diam", "leng", "flow", "status"]].round(1).to_string(index=False))
for row in answers[answers["status"] != "OK"].itertuples():
    print("%s: %s" % (row.id, row.reason))
print("%d of %d rows answered" % ((answers["status"] == "OK").sum(), len(answers)))
