<?xml version="1.0" encoding="UTF-8"?>
<!--
  Numbers as the sizing pages show them. The answers carry Number texts
  (a point as decimal mark, perhaps an exponent) and the user's decimal mark
  in DecimalSeparator; what the page shows takes that mark, what it posts
  back stays a Number text.
  - "number-text": a Number text as an XPath number;
  - "shown-decimal": a number or Number text with the user's decimal mark;
  - "shown-figure": a number to three decimals, or two significant digits;
  - "fill-text": a text with %1 and %2 replaced by two values.
-->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
    xmlns:xQEL="urn:xqel:document:1" exclude-result-prefixes="xQEL">

  <!-- The user's mark, any single character the services answer; a point
       only when the answer names none. -->
  <xsl:variable name="decimalMark">
    <xsl:variable name="d" select="string(/xQEL:Document/xQEL:ApplicationParameter/DecimalSeparator[last()]/@Value)"/>
    <xsl:choose>
      <xsl:when test="$d != ''"><xsl:value-of select="substring($d, 1, 1)"/></xsl:when>
      <xsl:otherwise>.</xsl:otherwise>
    </xsl:choose>
  </xsl:variable>

  <!-- The thousands mark the page's script reads a typed number with beside
       that decimal mark (the user's, else the language's); never the decimal
       mark itself. -->
  <xsl:variable name="thousandMark">
    <xsl:variable name="t" select="string(/xQEL:Document/xQEL:ApplicationParameter/ThousandSeparator[last()]/@Value)"/>
    <xsl:choose>
      <xsl:when test="$t != '' and $t != $decimalMark"><xsl:value-of select="$t"/></xsl:when>
      <xsl:when test="$decimalMark = ','">.</xsl:when>
      <xsl:otherwise>,</xsl:otherwise>
    </xsl:choose>
  </xsl:variable>

  <!-- A number text as a number, read as the services read it: an optional
       sign, digits with a point, an optional exponent ("6e+05", which XPath
       does not read). Anything else, and a text whose value is no finite
       number of its own (1e400, 1e-400), gives NaN, so that the pages show
       such a text as it came instead of a number put in its place. A point
       has digits on both sides: ".5" or "5." (which XPath would read) is no
       number text, and a page that gives it back as typed never shows it with
       the user's decimal mark (",5"), which the user's marks read as a number. -->
  <xsl:template name="number-text">
    <xsl:param name="text"/>
    <xsl:variable name="t" select="translate(normalize-space($text), 'E', 'e')"/>
    <!-- One leading "+" is dropped, as the services drop it. -->
    <xsl:variable name="u" select="concat(substring(substring($t, 2), 1 div starts-with($t, '+')),
                                          substring($t, 1 div not(starts-with($t, '+'))))"/>
    <xsl:variable name="mantissa" select="substring-before(concat($u, 'e'), 'e')"/>
    <xsl:variable name="unsigned" select="concat(substring(substring($mantissa, 2), 1 div starts-with($mantissa, '-')),
                                                 substring($mantissa, 1 div not(starts-with($mantissa, '-'))))"/>
    <xsl:variable name="m" select="number($mantissa)"/>
    <xsl:variable name="x" select="substring-after($u, 'e')"/>
    <xsl:variable name="digits" select="concat(substring(substring($x, 2), 1 div (starts-with($x, '+') or starts-with($x, '-'))),
                                               substring($x, 1 div not(starts-with($x, '+') or starts-with($x, '-'))))"/>
    <xsl:choose>
      <xsl:when test="contains($u, ' ') or string($m) = 'NaN'">NaN</xsl:when>
      <xsl:when test="starts-with($unsigned, '.') or substring($unsigned, string-length($unsigned)) = '.'">NaN</xsl:when>
      <xsl:when test="not(contains($u, 'e'))"><xsl:value-of select="$m"/></xsl:when>
      <xsl:when test="$digits = '' or translate($digits, '0123456789', '') != ''">NaN</xsl:when>
      <xsl:when test="$m = 0"><xsl:value-of select="$m"/></xsl:when>
      <!-- Far beyond the range of a number: no number of its own. -->
      <xsl:when test="number($digits) &gt; 400">NaN</xsl:when>
      <xsl:otherwise>
        <xsl:variable name="scale">
          <xsl:call-template name="power-of-ten"><xsl:with-param name="n" select="number($digits)"/></xsl:call-template>
        </xsl:variable>
        <xsl:variable name="v">
          <xsl:choose>
            <xsl:when test="starts-with($x, '-')"><xsl:value-of select="$m div number($scale)"/></xsl:when>
            <xsl:otherwise><xsl:value-of select="$m * number($scale)"/></xsl:otherwise>
          </xsl:choose>
        </xsl:variable>
        <xsl:choose>
          <!-- Overflow (Infinity) or underflow to 0. -->
          <xsl:when test="string(number($v)) = 'NaN' or number($v) - number($v) != 0 or number($v) = 0">NaN</xsl:when>
          <xsl:otherwise><xsl:value-of select="$v"/></xsl:otherwise>
        </xsl:choose>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>
  <!-- 10 to a whole power n >= 0, by squaring (a few steps even for 400). -->
  <xsl:template name="power-of-ten">
    <xsl:param name="n"/>
    <xsl:choose>
      <xsl:when test="$n &lt;= 0">1</xsl:when>
      <xsl:when test="$n mod 2 = 1">
        <xsl:variable name="rest"><xsl:call-template name="power-of-ten"><xsl:with-param name="n" select="$n - 1"/></xsl:call-template></xsl:variable>
        <xsl:value-of select="10 * number($rest)"/>
      </xsl:when>
      <xsl:otherwise>
        <xsl:variable name="half"><xsl:call-template name="power-of-ten"><xsl:with-param name="n" select="$n div 2"/></xsl:call-template></xsl:variable>
        <xsl:value-of select="number($half) * number($half)"/>
      </xsl:otherwise>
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

  <!-- A number rounded to the decimals given where they reach its first
       significant digit, else to two significant digits (a tiny energy reads
       0.00012, never 0), with the user's decimal mark. -->
  <xsl:template name="shown-figure">
    <xsl:param name="value"/>
    <xsl:param name="decimals" select="3"/>
    <xsl:param name="digits" select="1"/>
    <xsl:variable name="f" select="substring('100000000000000000000000000000', 1, $decimals + 1)"/>
    <xsl:variable name="scaled" select="$value * $f"/>
    <xsl:choose>
      <xsl:when test="string(number($value)) = 'NaN'"><xsl:value-of select="$value"/></xsl:when>
      <xsl:when test="$value = 0 or $scaled &gt;= $digits or -$scaled &gt;= $digits or $decimals &gt;= 29">
        <xsl:value-of select="translate(string(round($scaled) div $f), '.', $decimalMark)"/>
      </xsl:when>
      <xsl:otherwise>
        <xsl:call-template name="shown-figure">
          <xsl:with-param name="value" select="$value"/>
          <xsl:with-param name="decimals" select="$decimals + 1"/>
          <xsl:with-param name="digits" select="10"/>
        </xsl:call-template>
      </xsl:otherwise>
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
