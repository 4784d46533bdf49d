-- Part counts of every node per subset: the parts of the subset anywhere in
-- the node's subtree (the id range up to its branch range). Nodes without
-- parts in a subset still get a row with 0, so that the tree shows them.
INSERT INTO X_TREENODEPARTCOUNT (NODEID_, SUBSETID_, PARTCOUNT_, SEG_)
SELECT N.NODEID_, S.SUBSETID_,
       (SELECT COUNT(DISTINCT PT.PARTNO_)
          FROM X_PARTNOTREENODE PT
          JOIN X_PARTNOSUBSET PS ON PS.PARTNO_ = PT.PARTNO_ AND PS.SUBSETID_ = S.SUBSETID_
         WHERE PT.NODEID_ BETWEEN N.NODEID_ AND N.BRANCHRANGE_),
       ''
  FROM X_TREENODES N, (SELECT DISTINCT SUBSETID_ FROM X_PARTNOSUBSET) S;
