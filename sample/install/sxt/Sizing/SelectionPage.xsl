<?xml version="1.0" encoding="UTF-8"?>
<!--
  What the pages of choosing the drive share (system parameters, cylinder
  list, configurable variants), over the catalog's page frame:
  - "selection-page": the page with its heading, why a case was refused
    (Sizing/InputErrors.xsl) and the content in main;
  - "case-fields": the sizing case of the answer (SysPar, the kind, the
    catalogue node, the flow-control flag, the chosen components) as hidden
    inputs, so that every form of the page carries it on;
  - "spin-field": a unit-aware number field (the answer's xQELSpin): the
    visible input in the shown unit, the hidden input <name>Value in the
    field's norm unit (www/js/sizing-spin.js keeps the two together; a
    form marked data-autosubmit goes on by itself).
-->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
    xmlns:xQEL="urn:xqel:document:1" exclude-result-prefixes="xQEL">
  <?xqel-texts ~SAEDimvaloTitle?>
  <xsl:include href="../xQELPage.xsl"/>
  <xsl:include href="Numbers.xsl"/>
  <xsl:include href="InputErrors.xsl"/>

  <xsl:variable name="kind">
    <xsl:choose>
      <xsl:when test="$app/WebCylinderType/@Value != ''"><xsl:value-of select="$app/WebCylinderType/@Value"/></xsl:when>
      <xsl:otherwise><xsl:value-of select="$app/CylinderType/@Value"/></xsl:otherwise>
    </xsl:choose>
  </xsl:variable>

  <xsl:template name="t">
    <xsl:param name="key"/>
    <xsl:call-template name="text"><xsl:with-param name="key" select="$key"/></xsl:call-template>
  </xsl:template>

  <xsl:template name="selection-page">
    <xsl:param name="title"/>
    <xsl:param name="id"/>
    <xsl:param name="content"/>
    <xsl:param name="refresh" select="''"/>
    <xsl:text disable-output-escaping="yes">&lt;!DOCTYPE html&gt;&#10;</xsl:text>
    <html lang="{$lang}">
      <xsl:call-template name="page-head">
        <xsl:with-param name="title" select="$title"/>
        <xsl:with-param name="script" select="'js/sizing-spin.js'"/>
        <xsl:with-param name="library" select="'js/typed-number.js js/sizing-fields.js'"/>
        <xsl:with-param name="refresh" select="$refresh"/>
      </xsl:call-template>
      <body>
        <!-- Back leads to the sizing's first page, where another kind of drive is chosen. -->
        <xsl:call-template name="page-header">
          <xsl:with-param name="back" select="'xQEL.asp?xR=DVWebCategory'"/>
          <!-- The language switch keeps the user on this page with the case. -->
          <xsl:with-param name="languageHere" select="true()"/>
          <xsl:with-param name="backText">
            <xsl:call-template name="text"><xsl:with-param name="key" select="'~SAEDimvaloTitle'"/></xsl:call-template>
          </xsl:with-param>
        </xsl:call-template>
        <main id="{$id}" class="wide">
          <xsl:if test="$app/xQELSpin/@Field"><xsl:call-template name="field-check-texts"/></xsl:if>
          <h1><xsl:value-of select="$title"/></h1>
          <xsl:call-template name="input-errors"/>
          <xsl:copy-of select="$content"/>
        </main>
        <xsl:call-template name="page-footer"/>
      </body>
    </html>
  </xsl:template>

  <!-- skipComponents: leave out the chosen components (a page that sends its own). -->
  <xsl:template name="case-fields">
    <xsl:param name="skipComponents" select="false()"/>
    <xsl:for-each select="$app/SysPar/*[@Value]">
      <input type="hidden" name="{local-name()}" value="{@Value}"/>
    </xsl:for-each>
    <input type="hidden" name="WebCylinderType" value="{$kind}"/>
    <input type="hidden" name="DVTreeNodeID" value="{$app/DVTreeNodeID/@Value}"/>
    <xsl:if test="$app/WithFCValve">
      <input type="hidden" name="WithFCValve" value="{$app/WithFCValve/@Value}"/>
    </xsl:if>
    <xsl:if test="not($skipComponents)">
      <xsl:for-each select="$app/SelectedComponents/*[@Value != '']">
        <input type="hidden" name="{local-name()}" value="{@Value}"/>
      </xsl:for-each>
    </xsl:if>
  </xsl:template>

  <!-- The unit a field shows: its chosen one, else the preferred one of the
       user's unit system (ordinals of the units table). -->
  <xsl:template name="shown-unit">
    <xsl:param name="spin"/>
    <xsl:choose>
      <xsl:when test="$spin/Unit/@Value != '251'"><xsl:value-of select="$spin/Unit/@Value"/></xsl:when>
      <xsl:when test="$spin/SIUnits/@Value = '0'"><xsl:value-of select="$spin/PreferredUSUnit/@Value"/></xsl:when>
      <xsl:otherwise><xsl:value-of select="$spin/PreferredSIUnit/@Value"/></xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- Norm units per shown unit, and its symbol. -->
  <xsl:template name="unit-factor">
    <xsl:param name="unit"/>
    <xsl:choose>
      <xsl:when test="$unit = 3">0.001</xsl:when>
      <xsl:when test="$unit = 5">0.3048</xsl:when>
      <xsl:when test="$unit = 21">0.017453292519943295</xsl:when>
      <xsl:when test="$unit = 34">0.4535927083333333</xsl:when>
      <xsl:when test="$unit = 46">100000</xsl:when>
      <xsl:when test="$unit = 47">6894.692128938946</xsl:when>
      <xsl:when test="$unit = 84">0.0002926398717083333</xsl:when>
      <xsl:when test="$unit = 86">4.44817957390625</xsl:when>
      <xsl:when test="$unit = 98">1.355805134126625</xsl:when>
      <xsl:otherwise>1</xsl:otherwise>
    </xsl:choose>
  </xsl:template>
  <xsl:template name="unit-symbol">
    <xsl:param name="unit"/>
    <xsl:choose>
      <xsl:when test="$unit = 0">m</xsl:when>
      <xsl:when test="$unit = 3">mm</xsl:when>
      <xsl:when test="$unit = 5">ft</xsl:when>
      <xsl:when test="$unit = 21">°</xsl:when>
      <xsl:when test="$unit = 32">kg</xsl:when>
      <xsl:when test="$unit = 34">lb</xsl:when>
      <xsl:when test="$unit = 36">N·m</xsl:when>
      <xsl:when test="$unit = 37">kg·m²</xsl:when>
      <xsl:when test="$unit = 39">N</xsl:when>
      <xsl:when test="$unit = 46">bar</xsl:when>
      <xsl:when test="$unit = 47">psi</xsl:when>
      <xsl:when test="$unit = 49">s</xsl:when>
      <xsl:when test="$unit = 84">lb·in²</xsl:when>
      <xsl:when test="$unit = 86">lbf</xsl:when>
      <xsl:when test="$unit = 98">ft·lbf</xsl:when>
    </xsl:choose>
  </xsl:template>

  <!-- A number shown in the unit: the norm value divided by the unit's
       factor, to six significant digits (as the main page and the services'
       messages show it); a text the sizing refused as no number stays as the
       user gave it. -->
  <xsl:template name="shown-number">
    <xsl:param name="value"/>
    <xsl:param name="factor"/>
    <xsl:variable name="n"><xsl:call-template name="number-text"><xsl:with-param name="text" select="$value"/></xsl:call-template></xsl:variable>
    <xsl:variable name="v" select="number($n) div number($factor)"/>
    <xsl:choose>
      <xsl:when test="string(number($n)) = 'NaN' or string(number($n)) = 'Infinity' or string(number($n)) = '-Infinity'">
        <xsl:value-of select="$value"/>
      </xsl:when>
      <xsl:otherwise><xsl:call-template name="six-digits"><xsl:with-param name="v" select="$v"/></xsl:call-template></xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- v to six significant digits: scaled by whole powers of ten (mul up,
       div down) until it has six digits before the point, so that both
       scalings stay exact. -->
  <xsl:template name="six-digits">
    <xsl:param name="v"/>
    <xsl:param name="mul" select="1"/>
    <xsl:param name="div" select="1"/>
    <xsl:variable name="a" select="($v * $mul div $div) * (1 - 2 * number($v &lt; 0))"/>
    <xsl:choose>
      <xsl:when test="$v = 0">0</xsl:when>
      <xsl:when test="$a &gt;= 999999.5">
        <xsl:call-template name="six-digits"><xsl:with-param name="v" select="$v"/><xsl:with-param name="mul" select="$mul"/><xsl:with-param name="div" select="$div * 10"/></xsl:call-template>
      </xsl:when>
      <xsl:when test="$a &lt; 99999.5 and $mul &lt; 1000000000000">
        <xsl:call-template name="six-digits"><xsl:with-param name="v" select="$v"/><xsl:with-param name="mul" select="$mul * 10"/><xsl:with-param name="div" select="$div"/></xsl:call-template>
      </xsl:when>
      <xsl:when test="$mul &gt; 1"><xsl:value-of select="round($v * $mul) div $mul"/></xsl:when>
      <xsl:otherwise><xsl:value-of select="round($v div $div) * $div"/></xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- name: the field without its prefix; label: the text key (or text: the label itself). -->
  <xsl:template name="spin-field">
    <xsl:param name="name"/>
    <xsl:param name="label"/>
    <xsl:param name="text"><xsl:call-template name="t"><xsl:with-param name="key" select="$label"/></xsl:call-template></xsl:param>
    <xsl:variable name="spin" select="$app/xQELSpin[@Name = concat('xQELSpinEdit_', $name)]"/>
    <xsl:variable name="unit"><xsl:call-template name="shown-unit"><xsl:with-param name="spin" select="$spin"/></xsl:call-template></xsl:variable>
    <xsl:variable name="factor"><xsl:call-template name="unit-factor"><xsl:with-param name="unit" select="$unit"/></xsl:call-template></xsl:variable>
    <xsl:variable name="symbol"><xsl:call-template name="unit-symbol"><xsl:with-param name="unit" select="$unit"/></xsl:call-template></xsl:variable>
    <xsl:variable name="min"><xsl:call-template name="shown-number"><xsl:with-param name="value" select="$spin/ValueMin/@Value"/><xsl:with-param name="factor" select="$factor"/></xsl:call-template></xsl:variable>
    <xsl:variable name="max"><xsl:call-template name="shown-number"><xsl:with-param name="value" select="$spin/ValueMax/@Value"/><xsl:with-param name="factor" select="$factor"/></xsl:call-template></xsl:variable>
    <xsl:variable name="fixed" select="$spin/SpinType/@Value = '1'"/>
    <div class="field spin">
      <label for="{$name}">
        <xsl:value-of select="$text"/>
        <xsl:text> (</xsl:text><xsl:value-of select="$symbol"/><xsl:text>)</xsl:text>
      </label>
      <input id="{$name}" inputmode="decimal" data-norm="{concat('xQELSpinEdit_', $name, 'Value')}"
             data-factor="{$factor}" data-min="{$min}" data-max="{$max}" aria-describedby="{$name}-range"
             data-norm-min="{$spin/ValueMin/@Value}" data-norm-max="{$spin/ValueMax/@Value}"
             data-field="{$spin/@Field}" data-unit-symbol="{$symbol}">
        <!-- The name the services give the field's unit, for the page's own check. -->
        <xsl:attribute name="data-field-name">
          <xsl:choose>
            <xsl:when test="string($spin/@Label) != ''"><xsl:call-template name="t"><xsl:with-param name="key" select="$spin/@Label"/></xsl:call-template></xsl:when>
            <xsl:otherwise><xsl:value-of select="$text"/></xsl:otherwise>
          </xsl:choose>
        </xsl:attribute>
        <xsl:attribute name="value">
          <xsl:call-template name="shown-decimal"><xsl:with-param name="value"><xsl:call-template name="shown-number"><xsl:with-param name="value" select="$spin/Value/@Value"/><xsl:with-param name="factor" select="$factor"/></xsl:call-template></xsl:with-param></xsl:call-template>
        </xsl:attribute>
        <xsl:if test="$fixed"><xsl:attribute name="readonly">readonly</xsl:attribute></xsl:if>
      </input>
      <input type="hidden" name="{concat('xQELSpinEdit_', $name, 'Value')}" value="{$spin/Value/@Value}"/>
      <span class="hint" id="{$name}-range">
        <xsl:call-template name="shown-decimal"><xsl:with-param name="value" select="$min"/></xsl:call-template>
        <xsl:text> … </xsl:text>
        <xsl:call-template name="shown-decimal"><xsl:with-param name="value" select="$max"/></xsl:call-template>
      </span>
    </div>
  </xsl:template>

</xsl:stylesheet>
