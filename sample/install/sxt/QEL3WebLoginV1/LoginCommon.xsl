<?xml version="1.0" encoding="UTF-8"?>
<!--
  Pieces shared by the login page and the login service's answer page, over
  the catalog's page frame: the escaping of query values. The address of the
  page a wanted operation names comes with the answer (WantedPage).
-->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
    xmlns:xQEL="urn:xqel:document:1" exclude-result-prefixes="xQEL">

  <xsl:include href="../xQELPage.xsl"/>

  <xsl:template name="replace">
    <xsl:param name="text"/>
    <xsl:param name="from"/>
    <xsl:param name="to"/>
    <xsl:choose>
      <xsl:when test="contains($text, $from)">
        <xsl:value-of select="concat(substring-before($text, $from), $to)"/>
        <xsl:call-template name="replace">
          <xsl:with-param name="text" select="substring-after($text, $from)"/>
          <xsl:with-param name="from" select="$from"/>
          <xsl:with-param name="to" select="$to"/>
        </xsl:call-template>
      </xsl:when>
      <xsl:otherwise><xsl:value-of select="$text"/></xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- A text as the value of a query parameter: the characters that would
       end or change the parameter are escaped ("%" first). -->
  <xsl:template name="query-value">
    <xsl:param name="text"/>
    <xsl:param name="chars" select="'%&amp;=?#+ '"/>
    <xsl:choose>
      <xsl:when test="$chars = ''"><xsl:value-of select="$text"/></xsl:when>
      <xsl:otherwise>
        <xsl:variable name="c" select="substring($chars, 1, 1)"/>
        <xsl:variable name="escaped">
          <xsl:call-template name="replace">
            <xsl:with-param name="text" select="$text"/>
            <xsl:with-param name="from" select="$c"/>
            <xsl:with-param name="to" select="concat('%', substring('25263D3F232B20', 2 * string-length(substring-before('%&amp;=?#+ ', $c)) + 1, 2))"/>
          </xsl:call-template>
        </xsl:variable>
        <xsl:call-template name="query-value">
          <xsl:with-param name="text" select="$escaped"/>
          <xsl:with-param name="chars" select="substring($chars, 2)"/>
        </xsl:call-template>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>

</xsl:stylesheet>
