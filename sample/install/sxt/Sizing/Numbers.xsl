<?xml version="1.0" encoding="UTF-8"?>
<!--
  Numbers as the sizing pages show them. The answers carry Number texts
  (a point as decimal mark, perhaps an exponent) and the user's decimal mark
  in DecimalSeparator; what the page shows takes that mark, what it posts
  back stays a Number text.
  - "number-text": a Number text as an XPath number;
  - "shown-decimal": a number or Number text with the user's decimal mark;
  - "fill-text": a text with %1 and %2 replaced by two values.
-->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
    xmlns:xQEL="urn:xqel:document:1" exclude-result-prefixes="xQEL">

  <xsl:variable name="decimalMark">
    <xsl:choose>
      <xsl:when test="string(/xQEL:Document/xQEL:ApplicationParameter/DecimalSeparator[last()]/@Value) = ','">,</xsl:when>
      <xsl:otherwise>.</xsl:otherwise>
    </xsl:choose>
  </xsl:variable>

  <!-- A number text as a number: the number texts of the answers may carry
       an exponent ("6e+05"), which XPath does not read. -->
  <xsl:template name="number-text">
    <xsl:param name="text"/>
    <xsl:variable name="t" select="translate($text, 'E', 'e')"/>
    <xsl:choose>
      <xsl:when test="contains($t, 'e')">
        <xsl:variable name="exponent" select="number(translate(substring-after($t, 'e'), '+', ''))"/>
        <xsl:variable name="scale">
          <xsl:call-template name="power-of-ten"><xsl:with-param name="n" select="$exponent"/></xsl:call-template>
        </xsl:variable>
        <xsl:value-of select="number(substring-before($t, 'e')) * number($scale)"/>
      </xsl:when>
      <xsl:otherwise><xsl:value-of select="number($t)"/></xsl:otherwise>
    </xsl:choose>
  </xsl:template>
  <xsl:template name="power-of-ten">
    <xsl:param name="n"/>
    <xsl:choose>
      <xsl:when test="$n &gt; 0">
        <xsl:variable name="rest"><xsl:call-template name="power-of-ten"><xsl:with-param name="n" select="$n - 1"/></xsl:call-template></xsl:variable>
        <xsl:value-of select="10 * number($rest)"/>
      </xsl:when>
      <xsl:when test="$n &lt; 0">
        <xsl:variable name="rest"><xsl:call-template name="power-of-ten"><xsl:with-param name="n" select="$n + 1"/></xsl:call-template></xsl:variable>
        <xsl:value-of select="number($rest) div 10"/>
      </xsl:when>
      <xsl:otherwise>1</xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- A plain decimal keeps its digits (a result's "0.200" stays three
       places); a text that is not a number (empty, a word) is shown as it is. -->
  <xsl:template name="shown-decimal">
    <xsl:param name="value"/>
    <xsl:variable name="n"><xsl:call-template name="number-text"><xsl:with-param name="text" select="string($value)"/></xsl:call-template></xsl:variable>
    <xsl:choose>
      <xsl:when test="string(number($n)) = 'NaN'"><xsl:value-of select="$value"/></xsl:when>
      <xsl:when test="not(contains(translate(string($value), 'E', 'e'), 'e'))">
        <xsl:value-of select="translate(normalize-space($value), '.', $decimalMark)"/>
      </xsl:when>
      <xsl:otherwise><xsl:value-of select="translate(string(number($n)), '.', $decimalMark)"/></xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <xsl:template name="fill-text">
    <xsl:param name="text"/>
    <xsl:param name="a" select="''"/>
    <xsl:param name="b" select="''"/>
    <xsl:choose>
      <xsl:when test="contains($text, '%1')">
        <xsl:call-template name="fill-text">
          <xsl:with-param name="text" select="concat(substring-before($text, '%1'), $a, substring-after($text, '%1'))"/>
          <xsl:with-param name="a" select="$a"/>
          <xsl:with-param name="b" select="$b"/>
        </xsl:call-template>
      </xsl:when>
      <xsl:when test="contains($text, '%2')">
        <xsl:value-of select="concat(substring-before($text, '%2'), $b, substring-after($text, '%2'))"/>
      </xsl:when>
      <xsl:otherwise><xsl:value-of select="$text"/></xsl:otherwise>
    </xsl:choose>
  </xsl:template>
</xsl:stylesheet>
