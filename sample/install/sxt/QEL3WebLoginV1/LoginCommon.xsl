<?xml version="1.0" encoding="UTF-8"?>
<!--
  Pieces shared by the login page and the login service's answer page, over
  the catalog's page frame: the address of a page named by a wanted operation
  ("Service" or "Service?query") and the escaping of query values.
-->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
    xmlns:xQEL="urn:xqel:document:1" exclude-result-prefixes="xQEL">

  <xsl:include href="../xQELPage.xsl"/>

  <!-- The page a wanted operation names: only a service name (letters,
       digits, "_") leads anywhere, so an address from a request can never
       leave the catalog's pages. -->
  <xsl:template name="page-address">
    <xsl:param name="address"/>
    <xsl:variable name="service">
      <xsl:choose>
        <xsl:when test="contains($address, '?')"><xsl:value-of select="substring-before($address, '?')"/></xsl:when>
        <xsl:otherwise><xsl:value-of select="$address"/></xsl:otherwise>
      </xsl:choose>
    </xsl:variable>
    <xsl:variable name="query" select="substring-after($address, '?')"/>
    <xsl:choose>
      <!-- The start page is the catalog's entry: its plain address shows it. -->
      <xsl:when test="$service = 'QEL3WebStartPageV1' and $query = ''">xQEL.asp</xsl:when>
      <xsl:when test="$service != '' and translate($service,
          'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_', '') = ''">
        <xsl:value-of select="concat('xQEL.asp?xR=', $service)"/>
        <xsl:if test="$query != ''"><xsl:value-of select="concat('&amp;', $query)"/></xsl:if>
      </xsl:when>
      <xsl:otherwise>xQEL.asp</xsl:otherwise>
    </xsl:choose>
  </xsl:template>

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
