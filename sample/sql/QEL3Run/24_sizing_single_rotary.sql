-- Sizing of single-acting cylinders and rotary drives.
--
-- Single-acting cylinders: the compact cylinders KZ-16 (pushing) and KZ-25
-- (pulling) of 20_sizing.sql; their flow factor is given here so that they
-- reach the speeds of ordinary cases (the factor grows with the speed a
-- cylinder allows: about 3050 per m/s).
UPDATE DV_DRIVES SET MINCFACTO_ = 2000 WHERE PARTNO_ IN ('1540101', '1540102');

-- Rotary drives and swivel modules: the columns the rotary selection reads.
-- STROKE_ is the swivel range in degrees, M_6BAR_1M_ the torque at 6 bar in
-- N*m, AREAEFF_ the effective piston area in mm^2 on the lever radius R_ (mm),
-- MMOIMAX_ the largest moment of inertia in kg*m^2 times 10000 (empty: no
-- limit), WIEDERHOGENAUIGKEIT_ the repeat accuracy in degrees, ANSCHLAGR_ the
-- radius of the end stop in mm, KZT1DB_ the built-in shock absorber (its
-- QUAROINDEX_ in DV_SHOCKABSORBER), IMPACTANGLEMIN_/MAX_ in degrees,
-- MAXENPOS_ the energy in J each end position takes without an absorber.
ALTER TABLE DV_DRIVESROTARY ADD COLUMN MINCFACTO_ REAL;
ALTER TABLE DV_DRIVESROTARY ADD COLUMN MAXENPOS_ REAL;
ALTER TABLE DV_DRIVESROTARY ADD COLUMN WELLETYP_ TEXT;
ALTER TABLE DV_DRIVESROTARY ADD COLUMN WIEDERHOGENAUIGKEIT_ REAL;
ALTER TABLE DV_DRIVESROTARY ADD COLUMN MMOIMAX_ REAL;

INSERT INTO DV_DRIVESROTARY (PARTNO_, TYPE_, FAMILY_, ACTION_, DZ_, DS_, SCLASSCYL_, STROKE_, STROKEMIN_, STROKEMAX_,
                             PMAX_, PNEUCONNECTION_, ENDQQR_, EASY_, TREENODE_, QUAROINDEX_, CVALUE_, CUSHDIA_,
                             CUSHLEN_, CUSHCVALUE_, MASSPISTON_, AREAEFF_, R_, M_6BAR_1M_, IMPACTRADIUSMIN_,
                             IMPACTANGLEMIN_, IMPACTANGLEMAX_, ANSCHLAGR_, KZT1DB_, MINCFACTO_, WELLETYP_,
                             WIEDERHOGENAUIGKEIT_, MMOIMAX_) VALUES
  ('1560101', 'DRV-12-180-P', 'DRV', 'ROTARY', 12, 0, 'R1', 180, 0, 180, 8, 'M5', 'ELA', 1, 'N_010500;', 401,
   0.25, 0, 0, 0, 0.05, 110, 8, 0.5, 0, 0, 0, 12, '0', 30000, 'Z', 0.2, 40),
  ('1560102', 'DRV-16-180-P', 'DRV', 'ROTARY', 16, 0, 'R1', 180, 0, 180, 8, 'M5', 'ELA', 1, 'N_010500;', 402,
   0.35, 0, 0, 0, 0.08, 200, 10, 1.2, 0, 0, 0, 16, '0', 30000, 'Z', 0.2, 120),
  ('1560103', 'DRV-25-270-PPV', 'DRV', 'ROTARY', 25, 0, 'R1', 270, 0, 270, 10, '1/8', 'QQR', 1, 'N_010500;', 403,
   0.9, 8, 170, 0.02, 0.2, 400, 14, 3.4, 0, 0, 0, 25, '0', 40000, 'F', 0.1, 600),
  ('1560201', 'SWM-16-180-A', 'SWM', 'SWIVEL', 16, 0, 'R2', 180, 0, 180, 8, 'M5', 'QQR', 1, 'N_010500;', 404,
   0.35, 6, 120, 0.015, 0.15, 250, 12, 1.8, 0, 0, 0, 160, '501', 30000, 'F', 0.05, NULL),
  ('1560202', 'SWM-25-180-AY', 'SWM', 'SWIVEL', 25, 0, 'R2', 180, 0, 180, 8, '1/8', 'ELA', 1, 'N_010500;', 405,
   0.9, 0, 0, 0, 0.3, 420, 16, 4.0, 20, 60, 90, 55, '0', 40000, 'F', 0.02, NULL);

-- Admissible end-position energies: the elastic stops of the small vane
-- drives take the least, the cushioned drives and swivel modules more.
UPDATE DV_DRIVESROTARY SET MAXENPOS_ = CASE PARTNO_
  WHEN '1560101' THEN 0.005 WHEN '1560102' THEN 0.01 WHEN '1560103' THEN 0.05
  WHEN '1560201' THEN 0.08 WHEN '1560202' THEN 0.04 END;

-- The rotary drives belong to the whole range.
INSERT INTO X_PARTNOSUBSET (PARTNO_, SUBSETID_) VALUES
  ('1560101', 0), ('1560102', 0), ('1560103', 0), ('1560201', 0), ('1560202', 0);

-- Texts of the single-acting and rotary pages that no other page brings.
INSERT OR IGNORE INTO X_PROGRAMSTRINGS (LNGID_, GROUP_, TEXTID_, TXT_) VALUES
  ('DE',   'DIMVALO', '~CylinderDrueckend', 'Zylinder drückt (Feder zieht zurück)'),
  ('ENGB', 'DIMVALO', '~CylinderDrueckend', 'Cylinder pushes (the spring pulls back)'),
  ('DE',   'DIMVALO', '~InputStandard', 'Schwenkbewegung'),
  ('ENGB', 'DIMVALO', '~InputStandard', 'Swivel'),
  ('DE',   'DIMVALO', '~InputAdditional', 'Weitere Lasten und Einbaulage'),
  ('ENGB', 'DIMVALO', '~InputAdditional', 'Further loads and mounting'),
  ('DE',   'DIMVALO', '~P3JMassRot', 'Massenträgheitsmoment'),
  ('ENGB', 'DIMVALO', '~P3JMassRot', 'Moment of inertia'),
  ('DE',   'DIMVALO', '~Thrust_and_Friction', 'Lastmoment'),
  ('ENGB', 'DIMVALO', '~Thrust_and_Friction', 'Load torque'),
  ('DE',   'KZT', '~Festanschlag', 'Fester Anschlag'),
  ('ENGB', 'KZT', '~Festanschlag', 'Fixed stop'),
  ('DE',   'DIMVALO', '~P4Res13', 'Aufprallradius'),
  ('ENGB', 'DIMVALO', '~P4Res13', 'Impact radius'),
  ('DE',   'DIMVALO', '~P4Res14', 'Aufprallwinkel'),
  ('ENGB', 'DIMVALO', '~P4Res14', 'Impact angle'),
  ('DE',   'DIMVALO', '~P4Res15', 'Endwinkel'),
  ('ENGB', 'DIMVALO', '~P4Res15', 'End angle'),
  ('DE',   'PROGRAM', '~Drehwinkel', 'Drehwinkel'),
  ('ENGB', 'PROGRAM', '~Drehwinkel', 'Rotation angle'),
  ('DE',   'DIMVALO', '~RequiredTorqueAt6Bar', 'Benötigtes Drehmoment bei 6 bar'),
  ('ENGB', 'DIMVALO', '~RequiredTorqueAt6Bar', 'Torque needed at 6 bar'),
  ('DE',   'DIMVALO', '~ShaftType', 'Abtrieb'),
  ('ENGB', 'DIMVALO', '~ShaftType', 'Output'),
  ('DE',   'DIMVALO', '~WelleType', 'Wellenart'),
  ('ENGB', 'DIMVALO', '~WelleType', 'Shaft type'),
  ('DE',   'DIMVALO', '~RepeatAccuracy', 'Wiederholgenauigkeit'),
  ('ENGB', 'DIMVALO', '~RepeatAccuracy', 'Repeat accuracy'),
  ('DE',   'DIMVALO', '~CushioningBoth', 'Dämpfung beidseitig'),
  ('ENGB', 'DIMVALO', '~CushioningBoth', 'Cushioning at both ends'),
  ('DE',   'DIMVALO', '~CushioningLeft', 'Dämpfung links'),
  ('ENGB', 'DIMVALO', '~CushioningLeft', 'Cushioning on the left'),
  ('DE',   'DIMVALO', '~CushioningNone', 'Ohne Dämpfung'),
  ('ENGB', 'DIMVALO', '~CushioningNone', 'No cushioning'),
  ('DE',   'DIMVALO', '~CushioningRight', 'Dämpfung rechts'),
  ('ENGB', 'DIMVALO', '~CushioningRight', 'Cushioning on the right'),
  ('DE',   'DIMVALO', '~Pneumatic', 'Pneumatisch'),
  ('ENGB', 'DIMVALO', '~Pneumatic', 'Pneumatic'),
  ('DE',   'DIMVALO', '~Elastic', 'Elastisch'),
  ('ENGB', 'DIMVALO', '~Elastic', 'Elastic'),
  ('DE',   'DIMVALO', '~Hydraulic', 'Hydraulisch'),
  ('ENGB', 'DIMVALO', '~Hydraulic', 'Hydraulic'),
  ('DE',   'DIMVALO', '~NoDumping', 'Ohne Stoßdämpfer'),
  ('ENGB', 'DIMVALO', '~NoDumping', 'No shock absorber'),
  ('DE',   'DIMVALO', '~OK', 'OK'),
  ('ENGB', 'DIMVALO', '~OK', 'OK'),
  ('DE',   'DIMVALO', '~External', 'Extern'),
  ('ENGB', 'DIMVALO', '~External', 'External');
