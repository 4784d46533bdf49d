-- Component selection sample (valve, tube, fitting, flow-control valve and
-- shock-absorber pages): enough directional valves of one size to page, a
-- food-grade tube with straight and elbow fittings, and shock absorbers of one
-- stroke whose energy limits sit around one load case. The rows belong to the
-- sizing range (subset rows; their catalogue rows, under no tree node, are in
-- 27_sizing_catalogue_parts.sql). The default choices of the finders stay as
-- they were: the extra valves are never wider or faster than the valve of
-- their size that the finder tries first.

-- Solenoid valves 5/2, G1/8: with the standard valve of that size thirteen
-- rows, two pages of ten. Some are ISO valves, some bistable; none sits on a
-- valve terminal.
INSERT INTO DV_VALVE (PARTNO_, TYPE_, FAMILY_, WAYS_, PNEUCONNECTION_, CVALUE_, TIMEON_, TIMEOFF_, WITHSILENCER_,
                      DOUBLECONTROL_, ISO_, VT_, EASY_, PRIORITY_, CORDER_, QUAROINDEX_, SYMBOL_) VALUES
  ('2611101', 'MV52-G18-12DC',      'MV52', '5/2', '1/8', 1.60, 18, 28, 0, 0, 0, 0, 1, 2, 10, 211, 'V52M'),
  ('2611102', 'MV52-G18-110AC',     'MV52', '5/2', '1/8', 1.60, 22, 30, 0, 0, 0, 0, 1, 2, 11, 212, 'V52M'),
  ('2611103', 'MV52-G18-230AC',     'MV52', '5/2', '1/8', 1.60, 24, 32, 0, 0, 0, 0, 1, 2, 12, 213, 'V52M'),
  ('2611104', 'MV52-G18-24DC-EX',   'MV52', '5/2', '1/8', 1.40, 25, 35, 0, 0, 0, 0, 1, 2, 13, 214, 'V52M'),
  ('2611105', 'MVB52-G18-24DC',     'MVB',  '5/2', '1/8', 1.50, 18, 18, 0, 1, 0, 0, 1, 2, 14, 215, 'V52B'),
  ('2611106', 'MVB52-G18-230AC',    'MVB',  '5/2', '1/8', 1.50, 24, 24, 0, 1, 0, 0, 1, 2, 15, 216, 'V52B'),
  ('2611107', 'ISV52-G18-24DC',     'ISV',  '5/2', '1/8', 1.20, 20, 30, 0, 0, 1, 0, 1, 2, 16, 217, 'V52M'),
  ('2611108', 'ISV52-G18-230AC',    'ISV',  '5/2', '1/8', 1.20, 26, 34, 0, 0, 1, 0, 1, 2, 17, 218, 'V52M'),
  ('2611109', 'ISVB52-G18-24DC',    'ISV',  '5/2', '1/8', 1.20, 20, 20, 0, 1, 1, 0, 1, 2, 18, 219, 'V52B'),
  ('2611110', 'MV52-G18-24DC-LP',   'MV52', '5/2', '1/8', 1.30, 30, 40, 0, 0, 0, 0, 1, 2, 19, 220, 'V52M'),
  ('2611111', 'MV52-G18-24DC-M12',  'MV52', '5/2', '1/8', 1.60, 19, 29, 0, 0, 0, 0, 1, 2, 20, 221, 'V52M'),
  ('2611112', 'MV52-G18-24DC-NPN',  'MV52', '5/2', '1/8', 1.60, 19, 29, 0, 0, 0, 0, 1, 2, 21, 222, 'V52M');

-- A food-grade 8 mm tube (natural PA) with its straight fittings and elbows.
INSERT INTO DV_TUBE (PARTNO_, TYPE_, FAMILY_, FITFAMILY_, DIAIN_, DIAOUT_, VPE_, COLOR_, CALIBRATION_, FOOD_) VALUES
  ('3820203', 'PA-8x6-NT', 'PA', 'SG', 6.0, 8, 50, 'NT', 'DA', 1);
INSERT INTO DV_TUBEF (PARTNO_, FLFITPARTNO_, FLTYPE_, FLFITFAMILY_, FLFAMILY_, FLCONNECTOR_, FLCVALUE_, FITVPE_,
                      PRIORITY_, CALIBRATION_, DIAOUT_, DIAOUTIN_, DIAOUTOUT_, FOOD_) VALUES
  ('3820203', '3710119', 'SG-8-M5',   'SG', 'SG', 'M5',  0.5, 10, 1, 'DA', 8, 6, 8, 1),
  ('3820203', '3710120', 'SG-8-G18',  'SG', 'SG', '1/8', 1.3, 10, 1, 'DA', 8, 6, 8, 1),
  ('3820203', '3710121', 'SG-8-G14',  'SG', 'SG', '1/4', 2.6, 10, 1, 'DA', 8, 6, 8, 1),
  ('3820203', '3720120', 'SW-8-G18',  'SW', 'SW', '1/8', 1.1, 10, 2, 'DA', 8, 6, 8, 1),
  ('3820203', '3720121', 'SW-8-G14',  'SW', 'SW', '1/4', 2.2, 10, 2, 'DA', 8, 6, 8, 1);

-- Self-adjusting absorbers of 10 mm stroke around a load of 3 J per stroke;
-- the last one is not self-adjusting and is never offered.
INSERT INTO DV_SHOCKABSORBER (PARTNO_, TYPE_, FAMILY_, DIAMETER_, STROKE_, RODLENGTH_, ENERGYSTROKE_, ENERGYHOUR_,
                              VMAX_, FMAX_, SELFADJUST_, QUAROINDEX_) VALUES
  ('5930111', 'SD-M10-3',  'SD',  10, 10, 50,  3,  9000, 2.0,  500, 1, 511),
  ('5930112', 'SD-M10-5',  'SD',  10, 10, 50,  5, 15000, 2.0,  700, 1, 512),
  ('5930113', 'SD-M10-12', 'SD',  10, 10, 50, 12, 30000, 2.0,  900, 1, 513),
  ('5930114', 'SH-M10-5',  'SH',  10, 10, 50,  5, 15000, 2.0,  700, 0, 514);

INSERT INTO X_PARTNOSUBSET (PARTNO_, SUBSETID_) VALUES
  ('2611101', 0), ('2611102', 0), ('2611103', 0), ('2611104', 0), ('2611105', 0), ('2611106', 0),
  ('2611107', 0), ('2611108', 0), ('2611109', 0), ('2611110', 0), ('2611111', 0), ('2611112', 0),
  ('3820203', 0), ('3720120', 0), ('3720121', 0),
  ('5930111', 0), ('5930112', 0), ('5930113', 0), ('5930114', 0);

-- The large valves and flow-control valves that the valve finder proposes by
-- their part numbers when nothing of the standard range is fast or wide
-- enough (5/2: 7319, 3/2: 8046; exhaust throttle 624507, supply throttle
-- 624518), with the silencer of their port. The G1/2 valves are reached only
-- after every smaller thread, so they change no other choice. The G3/8
-- exhaust throttle lies outside the standard range (EASY_ 0): it is taken
-- only when no standard throttle fits, as for the 3/8 ports of the long and
-- guided cylinders. The G1/4 supply throttle completes that series; it has
-- the size and the push-in side of the G1/4 exhaust throttle, so the size
-- order of the search stays as it was.
INSERT INTO DV_VALVE (PARTNO_, TYPE_, FAMILY_, WAYS_, PNEUCONNECTION_, CVALUE_, TIMEON_, TIMEOFF_, WITHSILENCER_,
                      DOUBLECONTROL_, ISO_, VT_, EASY_, PRIORITY_, CORDER_, QUAROINDEX_, SYMBOL_) VALUES
  ('7319', 'MV52-G12-24DC', 'MV52', '5/2', '1/2', 12.0, 45, 70, 0, 0, 1, 0, 1, 1, 5, 231, 'V52M'),
  ('8046', 'MV32-G12-24DC', 'MV32', '3/2', '1/2', 11.0, 40, 65, 0, 0, 1, 0, 1, 1, 4, 232, 'V32M');
INSERT INTO DV_SILENCER (PARTNO_, TYPE_, FAMILY_, CONNECTOR_, CVALUE_, CORDER_) VALUES
  ('2640106', 'SLD-G12', 'SLD', '1/2', 14.00, 6);
INSERT INTO DV_FLOWCONTROLVALVE (PARTNO_, TYPE_, FAMILY_, CONNECTOR2CYL_, CONNECTOR2FITTING_, FLOWCONTRWAY_, CVALUE_,
                                 CMAX_, EASY_, PRIORITY_, CORDER_, QUAROINDEX_) VALUES
  ('624507', 'DRV-G38',  'BENA', '3/8', '10', 0, 4.00, 4.40, 0, 1, 4, 306),
  ('624518', 'DRVZ-G14', 'BEMZ', '1/4', '8',  1, 2.00, 2.20, 1, 1, 3, 307);
INSERT INTO DV_FCCONTROLCMC10 (PARTNO_, TURNS_, CVALUE_) VALUES
  ('624507', 0.0, 0),
  ('624507', 1.0, 0.2),
  ('624507', 2.0, 0.5),
  ('624507', 3.0, 0.9),
  ('624507', 4.0, 1.4),
  ('624507', 5.0, 1.9),
  ('624507', 6.0, 2.4),
  ('624507', 7.0, 2.9),
  ('624507', 8.0, 3.4),
  ('624507', 9.0, 3.9),
  ('624507', 10.0, 4.4),
  ('624518', 0.0, 0),
  ('624518', 1.0, 0.1),
  ('624518', 2.0, 0.25),
  ('624518', 3.0, 0.45),
  ('624518', 4.0, 0.7),
  ('624518', 5.0, 0.95),
  ('624518', 6.0, 1.2),
  ('624518', 7.0, 1.45),
  ('624518', 8.0, 1.7),
  ('624518', 9.0, 1.95),
  ('624518', 10.0, 2.2);
INSERT INTO X_PARTNOSUBSET (PARTNO_, SUBSETID_) VALUES
  ('7319', 0), ('8046', 0), ('2640106', 0), ('624507', 0), ('624518', 0);

-- Texts of the selection pages, in German and English.
INSERT OR IGNORE INTO X_PROGRAMSTRINGS (LNGID_, GROUP_, TEXTID_, TXT_) VALUES
  ('DE',   'DIMVALO', '~ValvMain', 'Wegeventil wählen'),
  ('ENGB', 'DIMVALO', '~ValvMain', 'Choose the directional valve'),
  ('DE',   'DIMVALO', '~VlvFunc', 'Ventilfunktion'),
  ('ENGB', 'DIMVALO', '~VlvFunc', 'Valve function'),
  ('DE',   'DIMVALO', '~ConThr', 'Anschlussgewinde'),
  ('ENGB', 'DIMVALO', '~ConThr', 'Connection thread'),
  ('DE',   'DIMVALO', '~ValveISO', 'Nur ISO-Ventile'),
  ('ENGB', 'DIMVALO', '~ValveISO', 'ISO valves only'),
  ('DE',   'DIMVALO', '~ValveBiStabile', 'Nur bistabile Ventile'),
  ('ENGB', 'DIMVALO', '~ValveBiStabile', 'Bistable valves only'),
  ('DE',   'DIMVALO', '~ValveTerminalONLY', 'Nur Ventilinselventile'),
  ('ENGB', 'DIMVALO', '~ValveTerminalONLY', 'Valve terminal valves only'),
  ('DE',   'DIMVALO', '~GridThread', 'Anschluss'),
  ('ENGB', 'DIMVALO', '~GridThread', 'Port'),
  ('DE',   'DIMVALO', '~TubeMain', 'Schlauch wählen'),
  ('ENGB', 'DIMVALO', '~TubeMain', 'Choose the tube'),
  ('DE',   'DIMVALO', '~TubProp', 'Eigenschaften'),
  ('ENGB', 'DIMVALO', '~TubProp', 'Properties'),
  ('DE',   'DIMVALO', '~TubMat', 'Werkstoff'),
  ('ENGB', 'DIMVALO', '~TubMat', 'Material'),
  ('DE',   'DIMVALO', '~TubCol', 'Farbe'),
  ('ENGB', 'DIMVALO', '~TubCol', 'Colour'),
  ('DE',   'DIMVALO', '~TubDiameter', 'Außendurchmesser (mm)'),
  ('ENGB', 'DIMVALO', '~TubDiameter', 'Outer diameter (mm)'),
  ('DE',   'DIMVALO', '~FoodOnly', 'Nur lebensmitteltauglich'),
  ('ENGB', 'DIMVALO', '~FoodOnly', 'Food grade only'),
  ('DE',   'DIMVALO', '~TubFitt', 'Verschraubung ändern'),
  ('ENGB', 'DIMVALO', '~TubFitt', 'Change fitting'),
  ('DE',   'DIMVALO', '~TubFType', 'Verschraubung am Ventil'),
  ('ENGB', 'DIMVALO', '~TubFType', 'Fitting at the valve'),
  ('DE',   'DIMVALO', '~atCylinder', 'zum Zylinder'),
  ('ENGB', 'DIMVALO', '~atCylinder', 'for the cylinder'),
  ('DE',   'DIMVALO', '~Drossel', 'Drosselrückschlagventil wählen'),
  ('ENGB', 'DIMVALO', '~Drossel', 'Choose the flow-control valve'),
  ('DE',   'DIMVALO', '~DrType', 'Anschlüsse'),
  ('ENGB', 'DIMVALO', '~DrType', 'Connections'),
  ('DE',   'DIMVALO', '~DrCyl', 'Anschluss am Zylinder'),
  ('ENGB', 'DIMVALO', '~DrCyl', 'Port of the cylinder'),
  ('DE',   'DIMVALO', '~DrTube', 'Anschluss zum Schlauch'),
  ('ENGB', 'DIMVALO', '~DrTube', 'Connection to the tube'),
  ('DE',   'DIMVALO', '~UseAdapter', 'Mit Gewindeadapter'),
  ('ENGB', 'DIMVALO', '~UseAdapter', 'With thread adapter'),
  ('DE',   'DIMVALO', '~UseAdapter2', 'Mit Gewindeadapter montieren'),
  ('ENGB', 'DIMVALO', '~UseAdapter2', 'Mount with thread adapter'),
  ('DE',   'DIMVALO', '~Fitting', 'Schlauchanschluss'),
  ('ENGB', 'DIMVALO', '~Fitting', 'Tube connection'),
  ('DE',   'VACUUM',  '~Materials', 'Bauform'),
  ('ENGB', 'VACUUM',  '~Materials', 'Design'),
  ('DE',   'DIMVALO', '~ShockabsMain', 'Stoßdämpfer wählen'),
  ('ENGB', 'DIMVALO', '~ShockabsMain', 'Choose the shock absorber'),
  ('DE',   'DIMVALO', '~ShkPar', 'Einsatzbedingungen'),
  ('ENGB', 'DIMVALO', '~ShkPar', 'Conditions of use'),
  ('DE',   'DIMVALO', '~ShkKinStr', 'Energie je Hub'),
  ('ENGB', 'DIMVALO', '~ShkKinStr', 'Energy per stroke'),
  ('DE',   'DIMVALO', '~ShkKinHour', 'Energie je Stunde'),
  ('ENGB', 'DIMVALO', '~ShkKinHour', 'Energy per hour'),
  ('DE',   'DIMVALO', '~ShkNo', 'Anzahl Stoßdämpfer'),
  ('ENGB', 'DIMVALO', '~ShkNo', 'Number of shock absorbers'),
  ('DE',   'DIMVALO', '~ShkSel', 'Bauart'),
  ('ENGB', 'DIMVALO', '~ShkSel', 'Type'),
  ('DE',   'DIMVALO', '~ShkKZT', 'Stoßdämpfer'),
  ('ENGB', 'DIMVALO', '~ShkKZT', 'Shock absorber'),
  ('DE',   'DIMVALO', '~ShkKZTC', 'Stoßdämpfer mit Anschlag'),
  ('ENGB', 'DIMVALO', '~ShkKZTC', 'Shock absorber with stop'),
  ('DE',   'DIMVALO', '~GridStroke', 'Hub'),
  ('ENGB', 'DIMVALO', '~GridStroke', 'Stroke'),
  ('DE',   'DIMVALO', '~Shk25Percent', 'Angeboten werden Stoßdämpfer, die zu mehr als 25 % ausgelastet sind.'),
  ('ENGB', 'DIMVALO', '~Shk25Percent', 'Offered are shock absorbers loaded to more than 25 %.'),
  ('DE',   'POSITIONINGDRIVES', '~Any', 'Alle zeigen'),
  ('ENGB', 'POSITIONINGDRIVES', '~Any', 'Show all'),
  ('DE',   'PROGRAM', '~Suchen', 'Suchen'),
  ('ENGB', 'PROGRAM', '~Suchen', 'Search');
