<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<DATAPACKET Version="2.0">
  <METADATA>
    <FIELDS>
      <FIELD attrname="NAME_" fieldtype="string" WIDTH="64"/>
      <FIELD attrname="VALUE_" fieldtype="string" WIDTH="4000"/>
    </FIELDS>
  </METADATA>
  <ROWDATA>
    <ROW NAME_="CATALOGNAME" VALUE_="var xQELCatalogName = &quot;Pneumatic automation components&quot;;"/>
    <ROW NAME_="HOTLINE" VALUE_="var xQELHotline = &quot;+49 711 000000&quot;;"/>
  </ROWDATA>
</DATAPACKET>
