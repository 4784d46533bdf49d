-- The product pre-selector of the sample: one for cylinders (bore, stroke,
-- cushioning) under node 1 and one for valves (port, actuation, pressure,
-- flow) under node 10, for the subsets 0 and 1, with knowledge rules; the
-- feature values and units of those parts; variable strokes (x-items).

INSERT OR IGNORE INTO X_FEATUREUNITS (UNITID_, DIMENSION_, UNITTXT_, UNITSI_, NUMERATOR_, DENOMINATOR_, EXPONENT_, ADDITIONCONSTANT_) VALUES
  ('M', 'LENGTH', 'm', 'M', 1, 1, 0, 0),
  ('MM', 'LENGTH', 'mm', 'M', 1, 1, -3, 0),
  ('IN', 'LENGTH', 'in', 'M', 254, 10, -3, 0),
  ('PA', 'PRESSURE', 'Pa', 'PA', 1, 1, 0, 0),
  ('BAR', 'PRESSURE', 'bar', 'PA', 1, 1, 5, 0),
  ('PSI', 'PRESSURE', 'psi', 'PA', 6894757, 1000, 0, 0),
  ('M3S', 'FLOW', 'm³/s', 'M3S', 1, 1, 0, 0),
  ('LMIN', 'FLOW', 'l/min', 'M3S', 1, 6, -4, 0);

INSERT OR IGNORE INTO X_FEATURENAMES (NAME_, ISCHARACTER_, DECIMALPLACES_, VALUEWITHSIGN_, UNITID_, TEMPLATE_) VALUES
  ('BORE', ' ', 0, ' ', 'MM', ''),
  ('STROKE', ' ', 0, ' ', 'MM', ''),
  ('CUSHION', 'X', 0, ' ', '', ''),
  ('PORT', 'X', 0, ' ', '', ''),
  ('ACTUATION', 'X', 0, ' ', '', ''),
  ('PRESSURE', ' ', 1, ' ', 'BAR', ''),
  ('FLOW', ' ', 0, ' ', 'LMIN', '#_##0');

INSERT INTO X_FEATUREVALUES (PARTNO_, SEQUENCE_, FEATURENAME_, XYNO_, FEATUREVALUE_, NUMCODE_, VALNUMMIN_, VALNUMMAX_, UNITIDMIN_, UNITIDMAX_, MODE_) VALUES
  ('1530101', 1, 'BORE', '-', '8', 1, 8, 0, 'MM', 'MM', 0),
  ('1530101', 2, 'STROKE', '-', '25', 1, 25, 0, 'MM', 'MM', 0),
  ('1530101', 3, 'CUSHION', 'CUSH_P', 'P', 0, 0, 0, '', '', 0),
  ('1530102', 1, 'BORE', '-', '10', 1, 10, 0, 'MM', 'MM', 0),
  ('1530102', 2, 'STROKE', '-', '40', 1, 40, 0, 'MM', 'MM', 0),
  ('1530102', 3, 'CUSHION', 'CUSH_P', 'P', 0, 0, 0, '', '', 0),
  ('1530103', 1, 'BORE', '-', '12', 1, 12, 0, 'MM', 'MM', 0),
  ('1530103', 2, 'STROKE', '-', '50', 1, 50, 0, 'MM', 'MM', 0),
  ('1530103', 3, 'CUSHION', 'CUSH_P', 'P', 0, 0, 0, '', '', 0),
  ('1530104', 1, 'BORE', '-', '16', 1, 16, 0, 'MM', 'MM', 0),
  ('1530104', 2, 'STROKE', '-', '80', 1, 80, 0, 'MM', 'MM', 0),
  ('1530104', 3, 'CUSHION', 'CUSH_P', 'P', 0, 0, 0, '', '', 0),
  ('1530105', 1, 'BORE', '-', '20', 1, 20, 0, 'MM', 'MM', 0),
  ('1530105', 2, 'STROKE', '-', '100', 1, 100, 0, 'MM', 'MM', 0),
  ('1530105', 3, 'CUSHION', 'CUSH_P', 'P', 0, 0, 0, '', '', 0),
  ('1530201', 1, 'BORE', '-', '32', 1, 32, 0, 'MM', 'MM', 0),
  ('1530201', 2, 'STROKE', '-', '100', 1, 100, 0, 'MM', 'MM', 0),
  ('1530201', 3, 'CUSHION', 'CUSH_PPV', 'PPV', 0, 0, 0, '', '', 0),
  ('1530202', 1, 'BORE', '-', '40', 1, 40, 0, 'MM', 'MM', 0),
  ('1530202', 2, 'STROKE', '-', '125', 1, 125, 0, 'MM', 'MM', 0),
  ('1530202', 3, 'CUSHION', 'CUSH_PPV', 'PPV', 0, 0, 0, '', '', 0),
  ('1530203', 1, 'BORE', '-', '50', 1, 50, 0, 'MM', 'MM', 0),
  ('1530203', 2, 'STROKE', '-', '160', 1, 160, 0, 'MM', 'MM', 0),
  ('1530203', 3, 'CUSHION', 'CUSH_PPV', 'PPV', 0, 0, 0, '', '', 0),
  ('1540101', 1, 'BORE', '-', '16', 1, 16, 0, 'MM', 'MM', 0),
  ('1540101', 2, 'STROKE', '-', '10', 1, 10, 0, 'MM', 'MM', 0),
  ('1540101', 3, 'CUSHION', 'CUSH_P', 'P', 0, 0, 0, '', '', 0),
  ('1540102', 1, 'BORE', '-', '25', 1, 25, 0, 'MM', 'MM', 0),
  ('1540102', 2, 'STROKE', '-', '20', 1, 20, 0, 'MM', 'MM', 0),
  ('1540102', 3, 'CUSHION', 'CUSH_P', 'P', 0, 0, 0, '', '', 0),
  ('1540103', 1, 'BORE', '-', '32', 1, 32, 0, 'MM', 'MM', 0),
  ('1540103', 2, 'STROKE', '-', '25', 1, 25, 0, 'MM', 'MM', 0),
  ('1540103', 3, 'CUSHION', 'CUSH_P', 'P', 0, 0, 0, '', '', 0),
  ('1540104', 1, 'BORE', '-', '50', 1, 50, 0, 'MM', 'MM', 0),
  ('1540104', 2, 'STROKE', '-', '40', 1, 40, 0, 'MM', 'MM', 0),
  ('1540104', 3, 'CUSHION', 'CUSH_P', 'P', 0, 0, 0, '', '', 0),
  ('1550101', 1, 'BORE', '-', '32', 1, 32, 0, 'MM', 'MM', 0),
  ('1550101', 2, 'STROKE', '-', '100', 1, 100, 0, 'MM', 'MM', 0),
  ('1550101', 3, 'CUSHION', 'CUSH_PPV', 'PPV', 0, 0, 0, '', '', 0),
  ('1550102', 1, 'BORE', '-', '50', 1, 50, 0, 'MM', 'MM', 0),
  ('1550102', 2, 'STROKE', '-', '200', 1, 200, 0, 'MM', 'MM', 0),
  ('1550102', 3, 'CUSHION', 'CUSH_PPV', 'PPV', 0, 0, 0, '', '', 0),
  ('1550103', 1, 'BORE', '-', '63', 1, 63, 0, 'MM', 'MM', 0),
  ('1550103', 2, 'STROKE', '-', '250', 1, 250, 0, 'MM', 'MM', 0),
  ('1550103', 3, 'CUSHION', 'CUSH_PPV', 'PPV', 0, 0, 0, '', '', 0),
  ('1550201', 1, 'BORE', '-', '40', 1, 40, 0, 'MM', 'MM', 0),
  ('1550201', 2, 'STROKE', '-', '160', 1, 160, 0, 'MM', 'MM', 0),
  ('1550201', 3, 'CUSHION', 'CUSH_PPV', 'PPV', 0, 0, 0, '', '', 0),
  ('1550202', 1, 'BORE', '-', '80', 1, 80, 0, 'MM', 'MM', 0),
  ('1550202', 2, 'STROKE', '-', '320', 1, 320, 0, 'MM', 'MM', 0),
  ('1550202', 3, 'CUSHION', 'CUSH_PPV', 'PPV', 0, 0, 0, '', '', 0),
  ('2610101', 1, 'PORT', 'PORT_M5', 'M5', 0, 0, 0, '', '', 0),
  ('2610101', 2, 'ACTUATION', 'ACT_SOL', 'ACT_SOL', 0, 0, 0, '', '', 0),
  ('2610101', 3, 'PRESSURE', '-', '2 - 8', 3, 2, 8, 'BAR', 'BAR', 0),
  ('2610101', 4, 'FLOW', '-', '200', 1, 200, 0, 'LMIN', 'LMIN', 0),
  ('2610102', 1, 'PORT', 'PORT_G18', 'G1/8', 0, 0, 0, '', '', 0),
  ('2610102', 2, 'ACTUATION', 'ACT_SOL', 'ACT_SOL', 0, 0, 0, '', '', 0),
  ('2610102', 3, 'PRESSURE', '-', '2 - 8', 3, 2, 8, 'BAR', 'BAR', 0),
  ('2610102', 4, 'FLOW', '-', '500', 1, 500, 0, 'LMIN', 'LMIN', 0),
  ('2610103', 1, 'PORT', 'PORT_G14', 'G1/4', 0, 0, 0, '', '', 0),
  ('2610103', 2, 'ACTUATION', 'ACT_SOL', 'ACT_SOL', 0, 0, 0, '', '', 0),
  ('2610103', 3, 'PRESSURE', '-', '2 - 8', 3, 2, 8, 'BAR', 'BAR', 0),
  ('2610103', 4, 'FLOW', '-', '800', 1, 800, 0, 'LMIN', 'LMIN', 0),
  ('2610104', 1, 'PORT', 'PORT_G14', 'G1/4', 0, 0, 0, '', '', 0),
  ('2610104', 2, 'ACTUATION', 'ACT_SOL', 'ACT_SOL', 0, 0, 0, '', '', 0),
  ('2610104', 3, 'PRESSURE', '-', '2 - 8', 3, 2, 8, 'BAR', 'BAR', 0),
  ('2610104', 4, 'FLOW', '-', '800', 1, 800, 0, 'LMIN', 'LMIN', 0),
  ('2610201', 1, 'PORT', 'PORT_M5', 'M5', 0, 0, 0, '', '', 0),
  ('2610201', 2, 'ACTUATION', 'ACT_SOL', 'ACT_SOL', 0, 0, 0, '', '', 0),
  ('2610201', 3, 'PRESSURE', '-', '2 - 8', 3, 2, 8, 'BAR', 'BAR', 0),
  ('2610201', 4, 'FLOW', '-', '150', 1, 150, 0, 'LMIN', 'LMIN', 0),
  ('2610202', 1, 'PORT', 'PORT_G18', 'G1/8', 0, 0, 0, '', '', 0),
  ('2610202', 2, 'ACTUATION', 'ACT_SOL', 'ACT_SOL', 0, 0, 0, '', '', 0),
  ('2610202', 3, 'PRESSURE', '-', '2 - 8', 3, 2, 8, 'BAR', 'BAR', 0),
  ('2610202', 4, 'FLOW', '-', '400', 1, 400, 0, 'LMIN', 'LMIN', 0),
  ('2610203', 1, 'PORT', 'PORT_G14', 'G1/4', 0, 0, 0, '', '', 0),
  ('2610203', 2, 'ACTUATION', 'ACT_SOL', 'ACT_SOL', 0, 0, 0, '', '', 0),
  ('2610203', 3, 'PRESSURE', '-', '2 - 8', 3, 2, 8, 'BAR', 'BAR', 0),
  ('2610203', 4, 'FLOW', '-', '700', 1, 700, 0, 'LMIN', 'LMIN', 0),
  ('2620101', 1, 'PORT', 'PORT_G18', 'G1/8', 0, 0, 0, '', '', 0),
  ('2620101', 2, 'ACTUATION', 'ACT_MAN', 'ACT_MAN', 0, 0, 0, '', '', 0),
  ('2620101', 3, 'PRESSURE', '-', '0 - 10', 3, 0, 10, 'BAR', 'BAR', 0),
  ('2620101', 4, 'FLOW', '-', '450', 1, 450, 0, 'LMIN', 'LMIN', 0),
  ('2620102', 1, 'PORT', 'PORT_G14', 'G1/4', 0, 0, 0, '', '', 0),
  ('2620102', 2, 'ACTUATION', 'ACT_MAN', 'ACT_MAN', 0, 0, 0, '', '', 0),
  ('2620102', 3, 'PRESSURE', '-', '0 - 10', 3, 0, 10, 'BAR', 'BAR', 0),
  ('2620102', 4, 'FLOW', '-', '900', 1, 900, 0, 'LMIN', 'LMIN', 0),
  ('2630101', 1, 'PORT', 'PORT_M5', 'M5', 0, 0, 0, '', '', 0),
  ('2630101', 2, 'ACTUATION', 'ACT_FLW', 'ACT_FLW', 0, 0, 0, '', '', 0),
  ('2630101', 3, 'PRESSURE', '-', '6', 1, 6, 0, 'BAR', 'BAR', 0),
  ('2630101', 4, 'FLOW', '-', '80', 1, 80, 0, 'LMIN', 'LMIN', 0),
  ('2630102', 1, 'PORT', 'PORT_G18', 'G1/8', 0, 0, 0, '', '', 0),
  ('2630102', 2, 'ACTUATION', 'ACT_FLW', 'ACT_FLW', 0, 0, 0, '', '', 0),
  ('2630102', 3, 'PRESSURE', '-', '6', 1, 6, 0, 'BAR', 'BAR', 0),
  ('2630102', 4, 'FLOW', '-', '300', 1, 300, 0, 'LMIN', 'LMIN', 0);

INSERT OR IGNORE INTO X_PRODUCTSTRINGS (XYNO_, THEME_, LNGID_, TXT_) VALUES
  ('BORE', 'TDM', 'DE', 'Kolben-Ø'),
  ('BORE', 'TDM', 'ENGB', 'Piston diameter'),
  ('STROKE', 'TDM', 'DE', 'Hub'),
  ('STROKE', 'TDM', 'ENGB', 'Stroke'),
  ('CUSHION', 'TDM', 'DE', 'Dämpfung'),
  ('CUSHION', 'TDM', 'ENGB', 'Cushioning'),
  ('PORT', 'TDM', 'DE', 'Anschluss'),
  ('PORT', 'TDM', 'ENGB', 'Port'),
  ('ACTUATION', 'TDM', 'DE', 'Betätigung'),
  ('ACTUATION', 'TDM', 'ENGB', 'Actuation'),
  ('PRESSURE', 'TDM', 'DE', 'Betriebsdruck'),
  ('PRESSURE', 'TDM', 'ENGB', 'Operating pressure'),
  ('FLOW', 'TDM', 'DE', 'Normalnenndurchfluss'),
  ('FLOW', 'TDM', 'ENGB', 'Standard nominal flow'),
  ('CUSH_P', 'TDW', 'DE', 'elastisch, beidseitig'),
  ('CUSH_P', 'TDW', 'ENGB', 'elastic, both ends'),
  ('CUSH_PPV', 'TDW', 'DE', 'pneumatisch, einstellbar'),
  ('CUSH_PPV', 'TDW', 'ENGB', 'pneumatic, adjustable'),
  ('PORT_M5', 'TDW', 'DE', 'M5'),
  ('PORT_M5', 'TDW', 'ENGB', 'M5'),
  ('PORT_G18', 'TDW', 'DE', 'G1/8'),
  ('PORT_G18', 'TDW', 'ENGB', 'G1/8'),
  ('PORT_G14', 'TDW', 'DE', 'G1/4'),
  ('PORT_G14', 'TDW', 'ENGB', 'G1/4'),
  ('ACT_SOL', 'TDW', 'DE', 'elektrisch'),
  ('ACT_SOL', 'TDW', 'ENGB', 'electrical'),
  ('ACT_MAN', 'TDW', 'DE', 'manuell'),
  ('ACT_MAN', 'TDW', 'ENGB', 'manual'),
  ('ACT_FLW', 'TDW', 'DE', 'keine (Drossel)'),
  ('ACT_FLW', 'TDW', 'ENGB', 'none (throttle)'),
  ('PS1', 'VAZ', 'DE', 'Zylinder-Vorauswahl'),
  ('PS1', 'VAZ', 'ENGB', 'Cylinder pre-selector'),
  ('PS2', 'VAZ', 'DE', 'Ventil-Vorauswahl'),
  ('PS2', 'VAZ', 'ENGB', 'Valve pre-selector'),
  ('PS_SIZING', 'VAZ', 'DE', 'Zylinder auslegen'),
  ('PS_SIZING', 'VAZ', 'ENGB', 'Size a cylinder'),
  ('PS_ONLINE', 'VAZ', 'DE', 'Online-Beratung'),
  ('PS_ONLINE', 'VAZ', 'ENGB', 'Online advice'),
  ('PS_OFFLINE', 'VAZ', 'DE', 'Katalog auf DVD'),
  ('PS_OFFLINE', 'VAZ', 'ENGB', 'Catalogue on DVD');

-- The pre-selector menu: GROUP_ 0 a pre-selector, 1 always, 2 online only, 3 offline only.
INSERT INTO X_PSNAMES (ID_, PARENT_, SEQUENCE_, GROUP_, CALL_, XYNO_) VALUES
  (1, 1, 1, 0, NULL, 'PS1'),
  (2, 10, 1, 0, NULL, 'PS2'),
  (101, 1, 2, 1, '<call app="sizing"><param name="Family" value="CYL"/></call>', 'PS_SIZING'),
  (102, 1, 3, 2, '<call app="advice"/>', 'PS_ONLINE'),
  (103, 1, 4, 3, '<call app="dvd"/>', 'PS_OFFLINE');

INSERT INTO X_PSSUBSET (PSID_, SUBSETID_) VALUES (1, 0), (1, 1), (2, 0), (2, 1);

INSERT INTO X_PSSUBSETFEATURENAME (SUBSETID_, PSID_, FEATURENAME_, LAYOUT_, STARTUNITID_, UNITIDSET_, TOP_, SEQUENCE_) VALUES
  (0, 1, 'BORE', 1, '', '', 'X', 1),
  (0, 1, 'STROKE', 2, 'MM', 'MM;IN;', ' ', 2),
  (0, 1, 'CUSHION', 6, '', '', ' ', 3),
  (0, 2, 'PORT', 8, '', '', 'X', 1),
  (0, 2, 'ACTUATION', 10, '', '', ' ', 2),
  (0, 2, 'PRESSURE', 11, 'BAR', 'BAR', ' ', 3),
  (0, 2, 'FLOW', 3, 'LMIN', 'LMIN', ' ', 4),
  (1, 1, 'BORE', 1, '', '', 'X', 1),
  (1, 1, 'STROKE', 2, 'MM', 'MM;IN;', ' ', 2),
  (1, 1, 'CUSHION', 6, '', '', ' ', 3),
  (1, 2, 'PORT', 8, '', '', 'X', 1),
  (1, 2, 'ACTUATION', 10, '', '', ' ', 2),
  (1, 2, 'PRESSURE', 11, 'BAR', 'BAR', ' ', 3),
  (1, 2, 'FLOW', 3, 'LMIN', 'LMIN', ' ', 4);

-- The values of the parts per pre-selector: subset 0 holds every part, subset 1 the core range.
INSERT INTO X_PSSUBSETPARTNOVAL (SUBSETID_, PSID_, PARTNO_, FEATURENAME_, FEATUREVALUE_)
SELECT 0, CASE WHEN FV.PARTNO_ LIKE '15%' THEN 1 ELSE 2 END, FV.PARTNO_, FV.FEATURENAME_, FV.FEATUREVALUE_
FROM X_FEATUREVALUES FV WHERE FV.FEATURENAME_ IN ('BORE', 'STROKE', 'CUSHION', 'PORT', 'ACTUATION', 'PRESSURE', 'FLOW');
INSERT INTO X_PSSUBSETPARTNOVAL (SUBSETID_, PSID_, PARTNO_, FEATURENAME_, FEATUREVALUE_)
SELECT 1, V.PSID_, V.PARTNO_, V.FEATURENAME_, V.FEATUREVALUE_ FROM X_PSSUBSETPARTNOVAL V
WHERE V.SUBSETID_ = 0 AND V.PARTNO_ IN (SELECT PARTNO_ FROM X_PARTNOSUBSET WHERE SUBSETID_ = 1);

INSERT INTO X_PSPARTNOTREENODE (PARTNO_, NODEID_)
SELECT DISTINCT T.PARTNO_, T.NODEID_ FROM X_PARTNOTREENODE T
WHERE T.PARTNO_ IN (SELECT PARTNO_ FROM X_PSSUBSETPARTNOVAL);

-- Knowledge rules. Kind 1 removes result nodes; kind 2 hands presets to a node's configurator.
INSERT INTO X_PSRULE1 (PSID_, IFCLAUSE_, THENCLAUSE_, ENABLED_, SEQUENCE_) VALUES
  (1, '[CUSHION]=PPV', '3;6;', 'X', 1),
  (1, '[BORE]>=40' || char(13) || char(10) || '[CUSHION]=NOP', '3;', 'X', 2),
  (1, '[BORE]<8', '4;', ' ', 3),
  (2, '[PORT]=M5', '14;15;', 'X', 1);
INSERT INTO X_PSRULE2 (PSID_, NODEID_, IFCLAUSE_, THENCLAUSE_, ENABLED_, SEQUENCE_) VALUES
  (1, 9, '[STROKE]>=100', '[stroke]=[STROKE]', 'X', 1),
  (1, 9, '[CUSHION]=PPV', '[cushioning]=PPV', 'X', 2);

-- Variable strokes: the stroke data of x-items and their button mark.
INSERT INTO X_PARTNOVALUES (PARTNO_, NAME_, VALMIN_, VALMAX_, STEP_, UNITID_, STROKE_) VALUES
  ('1550201', 'XStroke', 10, 500, 1, 'MM', NULL),
  ('1550202', 'XStroke', 10, 800, 5, 'MM', NULL),
  ('1550101', 'XStroke', NULL, NULL, NULL, 'MM', '25;50;80;100;125;160;200');
INSERT INTO X_PARTNOXYNO (PARTNO_, THEME_, XYNO_) VALUES ('1550201', 'BTN', 'XHUB'), ('1550202', 'BTN', 'XHUB'),
  ('1550101', 'BTN', 'XHUB');
