<?xml version="1.0" encoding="UTF-8"?>
<!-- Pieces of the CAD pages: texts that the CAD services write with character
     references ("&#x26;" for "&" ...) read back as plain text. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
    xmlns:xQEL="urn:xqel:document:1" exclude-result-prefixes="xQEL">
  <xsl:include href="../xQELPage.xsl"/>

  <xsl:template name="unhex">
    <xsl:param name="s"/>
    <xsl:choose>
      <xsl:when test="contains($s, '&amp;#x')">
        <xsl:variable name="ref" select="substring-before(substring-after($s, '&amp;#x'), ';')"/>
        <xsl:value-of select="substring-before($s, '&amp;#x')"/>
        <xsl:choose>
          <xsl:when test="$ref = '26'">&amp;</xsl:when>
          <xsl:when test="$ref = '22'">"</xsl:when>
          <xsl:when test="$ref = '27'">'</xsl:when>
          <xsl:when test="$ref = '3C'">&lt;</xsl:when>
          <xsl:when test="$ref = '3E'">&gt;</xsl:when>
          <xsl:when test="$ref = '5C'">\</xsl:when>
          <xsl:when test="$ref = 'A'">&#10;</xsl:when>
          <xsl:when test="$ref = 'D'">&#13;</xsl:when>
          <xsl:otherwise><xsl:value-of select="concat('&amp;#x', $ref, ';')"/></xsl:otherwise>
        </xsl:choose>
        <xsl:call-template name="unhex">
          <xsl:with-param name="s" select="substring-after(substring-after($s, '&amp;#x'), ';')"/>
        </xsl:call-template>
      </xsl:when>
      <xsl:otherwise><xsl:value-of select="$s"/></xsl:otherwise>
    </xsl:choose>
  </xsl:template>
</xsl:stylesheet>
