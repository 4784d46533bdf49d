-- The catalogue tree: a root, five product families and their groups and
-- series, three to four levels deep. Node ids are given in pre-order; the
-- columns derived from the structure (level, path, branch range, child flag)
-- are computed at the end of this file, so they always agree with it.
--
-- NAMEID_, DESCID_, DESC2ID_ and HINTID_ all use the key 'N' + node id; the
-- texts differ by theme (03_tree_texts.sql).

INSERT INTO X_TREENODES (NODEID_, PARENTID_, EXTID_, BXH_, NAMEID_, DESCID_, DESC2ID_, HINTID_, PICID_, PICIDSMALL_, HINTLINK_) VALUES
  ( 0, NULL, 'CAT'         , NULL, 'N0', 'N0', 'N0', 'N0', 'tree_cat', 'tree_cat_s', NULL),   -- Product catalogue
  ( 1,    0, 'CYL'         , NULL, 'N1', 'N1', 'N1', 'N1', 'tree_cyl', 'tree_cyl_s', NULL),   --   Cylinders
  ( 2,    1, 'CYL_RND'     , NULL, 'N2', 'N2', 'N2', 'N2', 'tree_cyl_rnd', 'tree_cyl_rnd_s', NULL),   --     Round cylinders
  ( 3,    2, 'CYL_RND_RZ'  , NULL, 'N3', 'N3', 'N3', 'N3', 'tree_cyl_rnd_rz', 'tree_cyl_rnd_rz_s', NULL),   --       Round cylinders RZ, bore 8–20 mm
  ( 4,    2, 'CYL_RND_RZL' , NULL, 'N4', 'N4', 'N4', 'N4', 'tree_cyl_rnd_rzl', 'tree_cyl_rnd_rzl_s', NULL),   --       Round cylinders RZL, bore 32–50 mm
  ( 5,    1, 'CYL_CMP'     , NULL, 'N5', 'N5', 'N5', 'N5', 'tree_cyl_cmp', 'tree_cyl_cmp_s', NULL),   --     Compact cylinders
  ( 6,    5, 'CYL_CMP_KZ'  , NULL, 'N6', 'N6', 'N6', 'N6', 'tree_cyl_cmp_kz', 'tree_cyl_cmp_kz_s', NULL),   --       Compact cylinders KZ
  ( 7,    1, 'CYL_STD'     , NULL, 'N7', 'N7', 'N7', 'N7', 'tree_cyl_std', 'tree_cyl_std_s', NULL),   --     Standard cylinders ISO 15552
  ( 8,    7, 'CYL_STD_NZP' , NULL, 'N8', 'N8', 'N8', 'N8', 'tree_cyl_std_nzp', 'tree_cyl_std_nzp_s', NULL),   --       Profile cylinders NZP
  ( 9,    7, 'CYL_STD_NZT' , '<bxh knb="NZT_KB" sc="NZT" ui="s"><preset name="stroke" value="160" type="int"/><preset name="cushioning" value="P" type="text"/></bxh>', 'N9', 'N9', 'N9', 'N9', 'tree_cyl_std_nzt', 'tree_cyl_std_nzt_s', 'https://www.example.com/catalogue/hints/cyl_std_nzt'),   --       Tie-rod cylinders NZT
  (10,    0, 'VLV'         , NULL, 'N10', 'N10', 'N10', 'N10', 'tree_vlv', 'tree_vlv_s', NULL),   --   Valves
  (11,   10, 'VLV_SOL'     , NULL, 'N11', 'N11', 'N11', 'N11', 'tree_vlv_sol', 'tree_vlv_sol_s', NULL),   --     Solenoid valves
  (12,   11, 'VLV_SOL_52'  , NULL, 'N12', 'N12', 'N12', 'N12', 'tree_vlv_sol_52', 'tree_vlv_sol_52_s', NULL),   --       5/2-way solenoid valves
  (13,   11, 'VLV_SOL_32'  , NULL, 'N13', 'N13', 'N13', 'N13', 'tree_vlv_sol_32', 'tree_vlv_sol_32_s', NULL),   --       3/2-way solenoid valves
  (14,   10, 'VLV_MAN'     , '', 'N14', 'N14', 'N14', 'N14', 'tree_vlv_man', 'tree_vlv_man_s', NULL),   --     Manually operated valves
  (15,   10, 'VLV_FLW'     , NULL, 'N15', 'N15', 'N15', 'N15', 'tree_vlv_flw', 'tree_vlv_flw_s', NULL),   --     Flow control valves
  (16,    0, 'TUB'         , NULL, 'N16', 'N16', 'N16', 'N16', 'tree_tub', 'tree_tub_s', NULL),   --   Tubes and fittings
  (17,   16, 'TUB_FIT'     , NULL, 'N17', 'N17', 'N17', 'N17', 'tree_tub_fit', 'tree_tub_fit_s', NULL),   --     Push-in fittings
  (18,   17, 'TUB_FIT_STR' , NULL, 'N18', 'N18', 'N18', 'N18', 'tree_tub_fit_str', 'tree_tub_fit_str_s', 'https://www.example.com/catalogue/hints/tub_fit_str'),   --       Straight male connectors
  (19,   17, 'TUB_FIT_ELB' , NULL, 'N19', 'N19', 'N19', 'N19', 'tree_tub_fit_elb', 'tree_tub_fit_elb_s', NULL),   --       Elbow connectors
  (20,   17, 'TUB_FIT_TEE' , NULL, 'N20', 'N20', 'N20', 'N20', 'tree_tub_fit_tee', 'tree_tub_fit_tee_s', NULL),   --       T-connectors
  (21,   16, 'TUB_TUB'     , NULL, 'N21', 'N21', 'N21', 'N21', 'tree_tub_tub', 'tree_tub_tub_s', NULL),   --     Plastic tubes
  (22,   21, 'TUB_TUB_PUR' , NULL, 'N22', 'N22', 'N22', 'N22', 'tree_tub_tub_pur', 'tree_tub_tub_pur_s', NULL),   --       Polyurethane tubes PUR
  (23,   21, 'TUB_TUB_PA'  , NULL, 'N23', 'N23', 'N23', 'N23', 'tree_tub_tub_pa', 'tree_tub_tub_pa_s', NULL),   --       Polyamide tubes PA
  (24,    0, 'GRP'         , NULL, 'N24', 'N24', 'N24', 'N24', 'tree_grp', 'tree_grp_s', NULL),   --   Grippers
  (25,   24, 'GRP_PAR'     , NULL, 'N25', 'N25', 'N25', 'N25', 'tree_grp_par', 'tree_grp_par_s', NULL),   --     Parallel grippers
  (26,   24, 'GRP_ANG'     , NULL, 'N26', 'N26', 'N26', 'N26', 'tree_grp_ang', 'tree_grp_ang_s', NULL),   --     Angle grippers
  (27,    0, 'SHK'         , NULL, 'N27', 'N27', 'N27', 'N27', 'tree_shk', 'tree_shk_s', NULL),   --   Shock absorbers
  (28,   27, 'SHK_HYD'     , NULL, 'N28', 'N28', 'N28', 'N28', 'tree_shk_hyd', 'tree_shk_hyd_s', NULL),   --     Hydraulic shock absorbers
  (29,   27, 'SHK_ACC'     , NULL, 'N29', 'N29', 'N29', 'N29', 'tree_shk_acc', 'tree_shk_acc_s', NULL);   --     Shock absorber accessories

-- Derived columns: the level (0 for the root), the ancestors from the root
-- (ids and external ids, each followed by ';'), the child flag and, since
-- ids are in pre-order, the branch range as the largest id of the subtree.
CREATE TEMP TABLE T_TREEPATHS AS
WITH RECURSIVE P(NODEID_, LEVEL_, PATH_, EXTPATH_) AS (
  SELECT NODEID_, 0, '', '' FROM X_TREENODES WHERE PARENTID_ IS NULL
  UNION ALL
  SELECT C.NODEID_, P.LEVEL_ + 1, P.PATH_ || P.NODEID_ || ';', P.EXTPATH_ || PN.EXTID_ || ';'
  FROM X_TREENODES C
  JOIN P ON C.PARENTID_ = P.NODEID_
  JOIN X_TREENODES PN ON PN.NODEID_ = P.NODEID_
)
SELECT NODEID_, LEVEL_, PATH_, EXTPATH_ FROM P;

UPDATE X_TREENODES SET
  TREELEVEL_  = (SELECT LEVEL_ FROM T_TREEPATHS T WHERE T.NODEID_ = X_TREENODES.NODEID_),
  PATHTOROOT_ = (SELECT PATH_ FROM T_TREEPATHS T WHERE T.NODEID_ = X_TREENODES.NODEID_),
  EXTIDPATH_  = (SELECT EXTPATH_ FROM T_TREEPATHS T WHERE T.NODEID_ = X_TREENODES.NODEID_),
  HASCHILD_   = CASE WHEN EXISTS (SELECT 1 FROM X_TREENODES C WHERE C.PARENTID_ = X_TREENODES.NODEID_)
                     THEN 'X' ELSE ' ' END,
  BRANCHRANGE_ = (SELECT MAX(T.NODEID_) FROM T_TREEPATHS T
                  WHERE T.NODEID_ = X_TREENODES.NODEID_
                     OR (';' || T.PATH_) LIKE '%;' || X_TREENODES.NODEID_ || ';%');

DROP TABLE T_TREEPATHS;

-- Text reference codes (TRL) of the nodes.

INSERT INTO X_TREENODEXYNO (NODEID_, THEME_, XYNO_) VALUES
  (1, 'TRL', 'N_010000'),
  (2, 'TRL', 'N_010100'),
  (3, 'TRL', 'N_010101'),
  (4, 'TRL', 'N_010102'),
  (5, 'TRL', 'N_010200'),
  (6, 'TRL', 'N_010201'),
  (7, 'TRL', 'N_010300'),
  (8, 'TRL', 'N_010301'),
  (9, 'TRL', 'N_010302'),
  (10, 'TRL', 'N_020000'),
  (11, 'TRL', 'N_020100'),
  (12, 'TRL', 'N_020101'),
  (13, 'TRL', 'N_020102'),
  (14, 'TRL', 'N_020200'),
  (15, 'TRL', 'N_020300'),
  (16, 'TRL', 'N_030000'),
  (17, 'TRL', 'N_030100'),
  (18, 'TRL', 'N_030101'),
  (19, 'TRL', 'N_030102'),
  (20, 'TRL', 'N_030103'),
  (21, 'TRL', 'N_030200'),
  (22, 'TRL', 'N_030201'),
  (23, 'TRL', 'N_030202'),
  (24, 'TRL', 'N_040000'),
  (25, 'TRL', 'N_040100'),
  (26, 'TRL', 'N_040200'),
  (27, 'TRL', 'N_050000'),
  (28, 'TRL', 'N_050100'),
  (29, 'TRL', 'N_050200');


-- Banner and media of two families, per locale (shown outside the offline mode).
INSERT INTO SP_TREENODEDATA (EXTID_, LOCALE_, BANNER_, MEDIA_) VALUES
  ('CYL', 'de_de', 'banner_cyl_de.png', '<media><clip type="video" url="media/cyl_overview_de.mp4" title="Zylinder im Überblick" height="360" width="640"/></media>'),
  ('CYL', 'en_gb', 'banner_cyl_en.png', '<media><clip type="video" url="media/cyl_overview_en.mp4" title="Cylinders at a glance" height="360" width="640"/></media>'),
  ('TUB_FIT', 'de_de', 'banner_fit_de.png', '<media><clip type="animation" url="media/pushin_de.gif" title="So funktioniert der Steckanschluss"/></media>'),
  ('TUB_FIT', 'en_gb', 'banner_fit_en.png', '<media><clip type="animation" url="media/pushin_en.gif" title="How the push-in connector works"/></media>');
