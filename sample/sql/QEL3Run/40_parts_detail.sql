-- The part pages: long texts (STX on the detail page, BTX on the data sheet)
-- of a few cylinders and fittings, and a data sheet's worth of features: the
-- round cylinders RZ and the straight fittings SG get their operating
-- pressure, connection, medium and mounting (a feature with two values), so
-- that their data sheets and a comparison of them have rows that agree and
-- rows that differ. The features have names of their own, so that the
-- pre-selector and the property search keep their data.

INSERT INTO X_PARTNOXYNO (PARTNO_, THEME_, XYNO_) VALUES
  ('1530101', 'STX', 'STX_RZ_1'),
  ('1530101', 'STX', 'STX_RZ_2'),
  ('1530102', 'STX', 'STX_RZ_1'),
  ('1530103', 'STX', 'STX_RZ_1'),
  ('1530101', 'BTX', 'BTX_RZ'),
  ('1530102', 'BTX', 'BTX_RZ'),
  ('1530103', 'BTX', 'BTX_RZ'),
  ('3710101', 'STX', 'STX_SG_1'),
  ('3710102', 'STX', 'STX_SG_1'),
  ('3710101', 'BTX', 'BTX_SG'),
  ('3710102', 'BTX', 'BTX_SG');

INSERT INTO X_PRODUCTSTRINGS (XYNO_, THEME_, LNGID_, TXT_) VALUES
  ('STX_RZ_1', 'STX', 'DE', 'Kolbenstange aus nichtrostendem Stahl, Zylinderrohr aus Edelstahl.'),
  ('STX_RZ_1', 'STX', 'ENGB', 'Piston rod of stainless steel, barrel of stainless steel.'),
  ('STX_RZ_2', 'STX', 'DE', 'Wartungsfrei durch Lebensdauerschmierung.'),
  ('STX_RZ_2', 'STX', 'ENGB', 'Maintenance-free through lifetime lubrication.'),
  ('BTX_RZ', 'BTX', 'DE', 'Rundzylinder nach ISO 6432'),
  ('BTX_RZ', 'BTX', 'ENGB', 'Round cylinder to ISO 6432'),
  ('STX_SG_1', 'STX', 'DE', 'Für Schläuche aus Polyamid und Polyurethan.'),
  ('STX_SG_1', 'STX', 'ENGB', 'For tubes of polyamide and polyurethane.'),
  ('BTX_SG', 'BTX', 'DE', 'Steckverschraubung mit Außengewinde'),
  ('BTX_SG', 'BTX', 'ENGB', 'Push-in fitting with male thread'),
  ('OPPRESSURE', 'TDM', 'DE', 'Betriebsdruck'),
  ('OPPRESSURE', 'TDM', 'ENGB', 'Operating pressure'),
  ('CONNECTION', 'TDM', 'DE', 'Anschluss'),
  ('CONNECTION', 'TDM', 'ENGB', 'Connection'),
  ('MEDIUM', 'TDM', 'DE', 'Betriebsmedium'),
  ('MEDIUM', 'TDM', 'ENGB', 'Operating medium'),
  ('MOUNTING', 'TDM', 'DE', 'Befestigung'),
  ('MOUNTING', 'TDM', 'ENGB', 'Mounting'),
  ('TUBEOD', 'TDM', 'DE', 'Schlauch-Außendurchmesser'),
  ('TUBEOD', 'TDM', 'ENGB', 'Tube outside diameter'),
  ('MED_AIR', 'TDW', 'DE', 'Druckluft, gefiltert, geölt oder ungeölt'),
  ('MED_AIR', 'TDW', 'ENGB', 'Compressed air, filtered, lubricated or unlubricated'),
  ('MNT_THREAD', 'TDW', 'DE', 'über Gewinde am Zylinderdeckel'),
  ('MNT_THREAD', 'TDW', 'ENGB', 'by thread on the end cap'),
  ('MNT_ACC', 'TDW', 'DE', 'mit Zubehör'),
  ('MNT_ACC', 'TDW', 'ENGB', 'with accessories'),
  ('MNT_SCREW', 'TDW', 'DE', 'einschraubbar'),
  ('MNT_SCREW', 'TDW', 'ENGB', 'screw-in');

INSERT OR IGNORE INTO X_FEATURENAMES (NAME_, ISCHARACTER_, DECIMALPLACES_, VALUEWITHSIGN_, UNITID_, TEMPLATE_) VALUES
  ('OPPRESSURE', ' ', 1, ' ', 'BAR', ''),
  ('CONNECTION', 'X', 0, ' ', '', ''),
  ('MEDIUM', 'X', 0, ' ', '', ''),
  ('MOUNTING', 'X', 0, ' ', '', ''),
  ('TUBEOD', ' ', 0, ' ', 'MM', '');

INSERT INTO X_FEATUREVALUES (PARTNO_, SEQUENCE_, FEATURENAME_, XYNO_, FEATUREVALUE_, NUMCODE_, VALNUMMIN_, VALNUMMAX_, UNITIDMIN_, UNITIDMAX_, MODE_) VALUES
  ('1530101', 4, 'OPPRESSURE', '-', '1 - 10', 3, 1.0, 10.0, 'BAR', 'BAR', 0),
  ('1530101', 5, 'CONNECTION', 'PORT_M5', 'M5', 0, 0, 0, '', '', 0),
  ('1530101', 6, 'MEDIUM', 'MED_AIR', 'Compressed air', 0, 0, 0, '', '', 0),
  ('1530101', 7, 'MOUNTING', 'MNT_THREAD', 'thread', 0, 0, 0, '', '', 0),
  ('1530101', 8, 'MOUNTING', 'MNT_ACC', 'accessories', 0, 0, 0, '', '', 0),
  ('1530102', 4, 'OPPRESSURE', '-', '1 - 10', 3, 1.0, 10.0, 'BAR', 'BAR', 0),
  ('1530102', 5, 'CONNECTION', 'PORT_M5', 'M5', 0, 0, 0, '', '', 0),
  ('1530102', 6, 'MEDIUM', 'MED_AIR', 'Compressed air', 0, 0, 0, '', '', 0),
  ('1530102', 7, 'MOUNTING', 'MNT_THREAD', 'thread', 0, 0, 0, '', '', 0),
  ('1530102', 8, 'MOUNTING', 'MNT_ACC', 'accessories', 0, 0, 0, '', '', 0),
  ('1530103', 4, 'OPPRESSURE', '-', '1 - 10', 3, 1.0, 10.0, 'BAR', 'BAR', 0),
  ('1530103', 5, 'CONNECTION', 'PORT_G18', 'G1/8', 0, 0, 0, '', '', 0),
  ('1530103', 6, 'MEDIUM', 'MED_AIR', 'Compressed air', 0, 0, 0, '', '', 0),
  ('3710101', 1, 'TUBEOD', '-', '4', 1, 4, 0, 'MM', 'MM', 0),
  ('3710101', 2, 'CONNECTION', 'PORT_M5', 'M5', 0, 0, 0, '', '', 0),
  ('3710101', 3, 'OPPRESSURE', '-', '-0.95 - 14', 3, -0.95, 14.0, 'BAR', 'BAR', 0),
  ('3710101', 4, 'MOUNTING', 'MNT_SCREW', 'screw-in', 0, 0, 0, '', '', 0),
  ('3710102', 1, 'TUBEOD', '-', '4', 1, 4, 0, 'MM', 'MM', 0),
  ('3710102', 2, 'CONNECTION', 'PORT_G18', 'G1/8', 0, 0, 0, '', '', 0),
  ('3710102', 3, 'OPPRESSURE', '-', '-0.95 - 14', 3, -0.95, 14.0, 'BAR', 'BAR', 0),
  ('3710102', 4, 'MOUNTING', 'MNT_SCREW', 'screw-in', 0, 0, 0, '', '', 0),
  ('3710103', 1, 'TUBEOD', '-', '4', 1, 4, 0, 'MM', 'MM', 0),
  ('3710103', 2, 'CONNECTION', 'PORT_G14', 'G1/4', 0, 0, 0, '', '', 0),
  ('3710103', 3, 'OPPRESSURE', '-', '-0.95 - 14', 3, -0.95, 14.0, 'BAR', 'BAR', 0);
